# The two commands of the README: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
# The core and platform tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-core test-asan test-ui test-peers test-e2e test-e2e-reversed bench clean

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
	@$(MAKE) --no-print-directory test-core test-asan test-ui test-peers test-e2e

test-core:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only what runs without Qt WebEngine: the core and platform suites, in a tree of their own.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
		-DQUORVELLE_BUILD_APP=OFF \
		-DQUORVELLE_BUILD_BENCH=OFF -DQUORVELLE_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target core_tests platform_tests
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L 'core|platform'

test-ui:
	cd ui && npm test

test-peers:
	node --test tests/peers/account-service/ tests/peers/activesync/

test-e2e:
	cd tests/e2e && QUORVELLE_BUILD_DIR=$(abspath $(BUILD)) npm test

# The end-to-end files and the tests in each in the reverse of the written order, one file at a time.
test-e2e-reversed:
	cd tests/e2e && QUORVELLE_BUILD_DIR=$(abspath $(BUILD)) npm run test:reversed

# Every benchmark, each printing its ratio against a floor run in turn with it; one that is not in the
# tree is skipped. BENCH_RUNS lowers the pairs for a quick look.
BENCHES = startup.mjs board.mjs note-editor.mjs timeline-note.mjs note-search.mjs \
	library.mjs search.mjs completion.mjs save-payload.mjs overlay-fit.mjs \
	load_snapshot_bench snapshot_save_bench note_attachments_bench editor_file_insert_bench rich_clipboard_bench \
	backup_creation_bench installer_download_bench \
	transfer_merge_bench \
	ui-vitest

bench: build
	@bash bench/run.sh $(BUILD) $(BENCHES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) ui/dist-ui
