# pagedial: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD   ?= build
PREFIX  ?= /usr/local
GEN      = -G Ninja
RELEASE  = $(BUILD)/release
ASAN     = $(BUILD)/asan
FUZZ     = $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
KEYS    ?= 1000000
ROUNDS  ?= 100
DEPS    ?= tools/install-deps
# Building and running the program needs only the compiler, CMake, Ninja and ncursesw; the goals
# that build tests install the tests' tools too, and fuzz and bench their own. One package step
# serves them all, so that make -j never runs two.
DEPS_GROUPS = $(if $(filter test test-release test-asan soak fuzz bench,$(MAKECMDGOALS)),tests) \
              $(filter fuzz bench,$(MAKECMDGOALS))

.PHONY: all deps build run test test-release test-asan fuzz soak bench format install uninstall \
        clean

all: build

deps:
	@$(DEPS) $(DEPS_GROUPS)

# Configuring needs the tools, so the package step comes first, also under make -j.
$(RELEASE)/build.ninja: | deps
	cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | deps
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DPAGEDIAL_SANITIZE=ON

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) --target pagedial

# The program's files (PHONE.DAT, modem.dat, modem.log, PRN.TXT) live in run/, never in the sources.
run: build
	@mkdir -p run
	cd run && ../$(RELEASE)/pagedial $(ARGS)

test: deps test-release test-asan

# Configured again, as the tests' tools may have come since (after a make run).
test-release: $(RELEASE)/build.ninja | deps
	cmake $(RELEASE) >/dev/null
	cmake --build $(RELEASE)
	ctest --test-dir $(RELEASE) --output-on-failure -j$$(nproc)

test-asan: $(ASAN)/build.ninja | deps
	cmake $(ASAN) >/dev/null
	cmake --build $(ASAN)
	ctest --test-dir $(ASAN) --output-on-failure -j$$(nproc) -LE 'terminal|commands'

# The fuzz targets, built with clang under ASan + UBSan, each run for FUZZ_SECONDS from the corpus
# in tests/fuzz/corpus/ (FUZZ_TARGETS="pagedial modem" runs only those); what they find is left
# in $(FUZZ)/findings/.
$(FUZZ)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPAGEDIAL_SANITIZE=ON -DPAGEDIAL_FUZZ=ON

fuzz: $(FUZZ)/build.ninja | deps
	cmake --build $(FUZZ) --target fuzz_targets
	tests/fuzz/run $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The random-key soak under ASan + UBSan for KEYS keys, then ROUNDS rounds of pages and an editor
# on one modem with the program under ASan + UBSan (make test runs a short one of each).
soak: $(ASAN)/build.ninja | deps
	cmake $(ASAN) >/dev/null
	cmake --build $(ASAN) --target soak_tests pagedial
	tests/soak/run $(ASAN)/soak_tests $(KEYS)
	SOAK_ROUNDS=$(ROUNDS) bash tests/terminal/page_soak_test.sh $(ASAN)/pagedial

bench: build
	cmake $(RELEASE) >/dev/null
	cmake --build $(RELEASE) --target benchmarks
	bench/run $(RELEASE)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The prefix is given at install time, so PREFIX=DIR holds whatever an earlier configure chose.
# The program goes in stripped. The list of what went in is kept under PREFIX, so that uninstall
# with the same PREFIX takes away those files and the folders install made, and nothing else.
install: build
	tools/install-program install $(RELEASE) $(PREFIX)

uninstall:
	tools/install-program uninstall $(RELEASE) $(PREFIX)

clean:
	rm -rf $(BUILD)
