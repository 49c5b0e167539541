# make run   installs what is missing, builds and starts Vantrel
# make test  installs what is missing, builds with sanitizers and runs every test
JOBS  ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test

.PHONY: deps build run run-uploader test clean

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

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
