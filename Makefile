# pagedial: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD   ?= build
PREFIX  ?= /usr/local
GEN      = -G Ninja
RELEASE  = $(BUILD)/release
ASAN     = $(BUILD)/asan
FUZZ     = $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
KEYS    ?= 1000000
DEPS    ?= tools/install-deps

.PHONY: all deps build run test test-release test-asan fuzz fuzz-deps soak bench format install clean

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

# The fuzz targets, built with clang under ASan + UBSan, each run for FUZZ_SECONDS from the corpus
# in tests/fuzz/corpus/; what they find is left in $(FUZZ)/findings/.
fuzz-deps:
	@$(DEPS) fuzz

$(FUZZ)/build.ninja: | fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPAGEDIAL_SANITIZE=ON -DPAGEDIAL_FUZZ=ON

fuzz: $(FUZZ)/build.ninja | fuzz-deps
	cmake --build $(FUZZ) --target fuzz_targets
	tests/fuzz/run $(FUZZ) $(FUZZ_SECONDS)

# The random-key soak under ASan + UBSan for KEYS keys (make test runs a short one).
soak: $(ASAN)/build.ninja | deps
	cmake --build $(ASAN) --target soak_tests
	tests/soak/run $(ASAN)/soak_tests $(KEYS)

bench: build
	@$(DEPS) bench
	cmake --build $(RELEASE) --target benchmarks
	bench/run $(RELEASE)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The prefix is given at install time, so PREFIX=DIR holds whatever an earlier configure chose.
install: build
	cmake --install $(RELEASE) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
