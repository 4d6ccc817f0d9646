# The two set-up commands: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all build run test deps unit clean

all: build

deps:
	@sh tools/install-deps.sh

build:
	@sh tools/install-deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS) --target vastrel vastrel-patch

run: build
	./$(BUILD)/vastrel

# Builds with -Werror, runs every test (unit, platform, end-to-end with the
# real peers), then runs the unit suite again under ASan and UBSan.
# Last, every fuzz target runs for 30 seconds (fuzz-short).
test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVASTREL_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVASTREL_WERROR=ON -DVASTREL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) -LE e2e
	cd $(BUILD) && ctest --output-on-failure -j4 -L e2e
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS) -L unit
	$(MAKE) fuzz-short

unit:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) -L unit

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Installs the programs in $(DESTDIR)$(PREFIX)/bin and the manual pages in
# $(DESTDIR)$(PREFIX)/share/man/man1.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: install
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package of the programs and their manual pages, in $(BUILD).
.PHONY: deb
deb: build
	cd $(BUILD) && cpack -G DEB

# The fuzz targets (libFuzzer with clang, ASan and UBSan; tests/fuzz/README.md):
# seeds and kept inputs replayed, then each target fuzzed, all at once.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
.PHONY: fuzz fuzz-short

fuzz: deps
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-short: deps
	sh tests/fuzz/run.sh $(FUZZ_BUILD) 30

# The benchmark suite: builds in Release (build-release) and prints one table
# of Vastrel's figures beside tmux, lrzsz and C-Kermit measured in the same run.
.PHONY: bench
bench: deps
	python3 tests/bench/run_all.py
