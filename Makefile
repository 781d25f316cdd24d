# The two commands of the README: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-core test-ui test-peers test-e2e bench clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Starts the program with its data in the default place (the XDG data and config homes), talking to the
# local stand-in of the account service, which runs while the program does. Builds only the program, so
# a first start does not wait for the tests and benchmarks.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvelle
	@bash scripts/run.sh $(BUILD)

test: build
	@$(MAKE) --no-print-directory test-core test-ui test-peers test-e2e

test-core:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-ui:
	cd ui && npm test

test-peers:
	node --test tests/peers/account-service/

test-e2e:
	cd tests/e2e && QUORVELLE_BUILD_DIR=$(abspath $(BUILD)) npm test

bench: build
	cd tests/e2e && QUORVELLE_BUILD_DIR=$(abspath $(BUILD)) node ../../bench/startup.mjs
	cd tests/e2e && QUORVELLE_BUILD_DIR=$(abspath $(BUILD)) node ../../bench/board.mjs
	./$(BUILD)/bench/load_snapshot_bench
	./$(BUILD)/bench/snapshot_save_bench
	cd ui && npx vitest run --config bench/vitest.config.ts

clean:
	rm -rf $(BUILD) ui/dist-ui
