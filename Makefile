# pagedial: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD   ?= build
PREFIX  ?= /usr/local
GEN      = -G Ninja
RELEASE  = $(BUILD)/release
ASAN     = $(BUILD)/asan

.PHONY: all deps build run test test-release test-asan bench format install clean

all: build

deps:
	@tools/install-deps

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DPAGEDIAL_SANITIZE=ON

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE)

# The program's files (PHONE.DAT, modem.dat, modem.log, PRN.TXT) live in run/, never in the sources.
run: build
	@mkdir -p run
	cd run && ../$(RELEASE)/pagedial $(ARGS)

test: deps test-release test-asan

test-release: $(RELEASE)/build.ninja
	cmake --build $(RELEASE)
	ctest --test-dir $(RELEASE) --output-on-failure -j$$(nproc)

test-asan: $(ASAN)/build.ninja
	cmake --build $(ASAN)
	ctest --test-dir $(ASAN) --output-on-failure -j$$(nproc) -LE terminal

bench: build
	cmake --build $(RELEASE) --target benchmarks
	bench/run $(RELEASE)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

install: build
	cmake --install $(RELEASE)

clean:
	rm -rf $(BUILD)
