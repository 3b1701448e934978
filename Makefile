# What a person types. `make run` and `make test` install what is missing,
# configure and build before they run, so both work on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_RUNS  ?= 20000
FUZZ_SECONDS ?= 120
JOBS       ?= $(shell nproc)
EXAMPLE    ?= examples/example.stl
OUTPUT     ?= frames.zip

.PHONY: all deps configure build run test sanitize fuzz tsan bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Slices the bundled example model into $(OUTPUT) in the current directory.
run: build
	@bash scripts/run-example.sh $(BUILD)/zorvslicer $(EXAMPLE) $(OUTPUT)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), together with the libFuzzer harnesses that `make fuzz` runs.
$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DZORV_SANITIZE=ON -DZORV_FUZZ=ON -DZORV_BENCH=OFF

sanitize: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Every reader of outside data under libFuzzer, for FUZZ_RUNS inputs each.
fuzz: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target fuzzers
	bash scripts/run-fuzz.sh $(ASAN_BUILD) $(FUZZ_RUNS) $(FUZZ_SECONDS)

# The tests of the concurrent parts (job loop, workers, frame hand-over,
# package writer) under ThreadSanitizer.
TSAN_TESTS ?= test_slicer test_slicer_renderer test_slicer_renderer_balance \
              test_slicer_renderer_aa test_slicer_renderer_guard test_slicer_renderer_img \
              test_slicer_renderer_infill test_slicer_format_contour test_compress test_mlog
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_TSAN=ON -DZORV_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  bash scripts/run-test-programs.sh $(TSAN_BUILD) $(TSAN_TESTS)

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
