# Two entry points for a fresh Debian 12 machine (each installs what it needs):
#   make demo   builds bmxadmin and shows it at work on the bundled sample installation
#   make test   builds everything and runs every test
# Further targets: make asan-test (tests under ASan+UBSan), make bench, make scale, make fuzz.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
SCALE_BUILD ?= build-scale

.PHONY: all deps demo test asan-test bench scale fuzz clean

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

# Load, save and merge on generated stores of 1 000 to 50 000 clients, in a
# release build (about 2 1/2 minutes); see docs/performance.md.
scale: | deps
	cmake -S . -B $(SCALE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBMX_TESTS=OFF
	cmake --build $(SCALE_BUILD) -j $(JOBS) --target store_scale store_gen
	$(SCALE_BUILD)/bench/store_scale

# FUZZ_SECONDS per target on its seed corpus, under ASan+UBSan.
FUZZ_SECONDS ?= 30
fuzz:
	@tools/ensure-deps.sh clang libclang-rt-14-dev
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBMX_FUZZ=ON -DBMX_TESTS=OFF -DBMX_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(SCALE_BUILD)
