# Two entry points for a fresh Debian 12 machine (each installs what it needs):
#   make demo   builds bmxadmin and shows it at work on the bundled sample installation
#   make test   builds everything and runs every test
# Further targets: make asan-test (tests under ASan+UBSan), make bench, make fuzz.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz

.PHONY: all deps demo test asan-test bench fuzz clean

all: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/ensure-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

demo: all
	@tools/demo.sh $(BUILD)/cli/bmxadmin

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBMX_SANITIZE=ON -DBMX_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

# FUZZ_SECONDS per target on its seed corpus, under ASan+UBSan.
FUZZ_SECONDS ?= 30
fuzz:
	@tools/ensure-deps.sh clang libclang-rt-14-dev
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBMX_FUZZ=ON -DBMX_TESTS=OFF -DBMX_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
