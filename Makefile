# make run   installs what is missing, builds and starts Vantrel
# make test  installs what is missing, builds with sanitizers and runs every test
# make fuzz  builds the fuzz targets with clang and libFuzzer, runs each for FUZZ_SECONDS (60)
JOBS  ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
FUZZ_BUILD ?= build-fuzz

.PHONY: deps build run run-uploader test fuzz clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/vantrel/app/vantrel

run-uploader: build
	$(BUILD)/src/uploader/vantrel-uploader

# The test build: sanitizers, no warning let through, and what keeps a clean build quick on a
# CI machine: merged test sources, line tables only (all the sanitizers' reports need) and lld.
test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON \
	    -DVANTREL_WERROR=ON -DVANTREL_UNITY_TESTS=ON -DCMAKE_C_FLAGS_DEBUG=-g1 \
	    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
	    -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The fuzz build: clang, every library instrumented for libFuzzer and the sanitizers (-O1 keeps
# the runs quick). A finding fails it; its input is saved under $(FUZZ_BUILD)/fuzz/findings.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVANTREL_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run.sh $(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD)
