# pagedial: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD   ?= build
PREFIX  ?= /usr/local
GEN      = -G Ninja
RELEASE  = $(BUILD)/release
ASAN     = $(BUILD)/asan
DEPS    ?= tools/install-deps

.PHONY: all deps build run test test-release test-asan bench format install clean

all: build

deps:
	@$(DEPS)

# Configuring needs the tools, so the package step comes first, also under make -j.
$(RELEASE)/build.ninja: | deps
	cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | deps
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DPAGEDIAL_SANITIZE=ON

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE)

# The program's files (PHONE.DAT, modem.dat, modem.log, PRN.TXT) live in run/, never in the sources.
run: build
	@mkdir -p run
	cd run && ../$(RELEASE)/pagedial $(ARGS)

test: deps test-release test-asan

test-release: $(RELEASE)/build.ninja | deps
	cmake --build $(RELEASE)
	ctest --test-dir $(RELEASE) --output-on-failure -j$$(nproc)

test-asan: $(ASAN)/build.ninja | deps
	cmake --build $(ASAN)
	ctest --test-dir $(ASAN) --output-on-failure -j$$(nproc) -LE 'terminal|commands'

bench: build
	cmake --build $(RELEASE) --target benchmarks
	bench/run $(RELEASE)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The prefix is given at install time, so PREFIX=DIR holds whatever an earlier configure chose.
install: build
	cmake --install $(RELEASE) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
