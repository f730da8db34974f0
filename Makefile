# make run   — install dependencies, build, start the application on the default library
# make test  — install dependencies, build, run every test
# make bench — build and run the benchmarks
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?= OFF
# One compiler per core, but no more than one per 2.5 GB of memory: a build with the sanitizers
# needs about that much for its largest test files.
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/MemTotal/ {print int($$2 / 2621440)}' /proc/meminfo); \
  [ "$$m" -lt 1 ] && m=1; [ "$$m" -lt "$$n" ] && n=$$m; echo $$n)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench clean dist

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DRVH_SANITIZE=$(SANITIZE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/app/reelhaven ]; then exec $(BUILD)/app/reelhaven $(ARGS); \
	else echo "make run: the build made no $(BUILD)/app/reelhaven"; exit 1; fi

test: build
	@scripts/run-tests $(BUILD)

bench: build
	@cmake --build $(BUILD) --target bench_all -j $(JOBS)
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; $$b --benchmark_min_time=0.2; done
	@for lib in $${RVH_BENCH_LIBRARIES:-/tmp/rvh-library-bench}/50000 $${RVH_BENCH_LIBRARIES:-/tmp/rvh-library-bench}/192000; do \
	  echo "== bench/warm_up_wait.sh $$lib"; \
	  if [ -f "$$lib/catalog.db" ]; then bench/warm_up_wait.sh $(BUILD) "$$lib" 5; else echo "no library there (the library benchmark writes it)"; fi; \
	  echo "== bench/first_calls.sh $$lib"; \
	  if [ -f "$$lib/catalog.db" ]; then bench/first_calls.sh $(BUILD) "$$lib" 5; else echo "no library there (the library benchmark writes it)"; fi; \
	  echo "== bench/cold_start.sh $$lib"; \
	  if [ -f "$$lib/catalog.db" ]; then bench/cold_start.sh $(BUILD) "$$lib" 10; else echo "no library there (the library benchmark writes it)"; fi; \
	  echo "== bench/idle_memory.sh $$lib"; \
	  if [ -f "$$lib/catalog.db" ]; then bench/idle_memory.sh $(BUILD) "$$lib" 3; else echo "no library there (the library benchmark writes it)"; fi; \
	  echo "== bench/save_work_host.sh $$lib"; \
	  if [ -f "$$lib/catalog.db" ]; then bench/save_work_host.sh $(BUILD) "$$lib" 5; else echo "no library there (the library benchmark writes it)"; fi; done
	@echo "== the page in Chromium (frontend/e2e/*bench*.spec.ts)"
	@cd frontend && RVH_BENCH=1 RVH_BINARY=$(abspath $(BUILD))/app/reelhaven_test_host \
	  npx playwright test -c e2e/playwright.config.ts --reporter=list bench

# make dist — the release tarball (signed when MINISIGN_KEY names a minisign secret key), from a
# Release tree of its own built without the tests, whose test-only settings read the environment
DIST_BUILD ?= $(BUILD)-dist
dist: deps
	@cmake -S . -B $(DIST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DRVH_SANITIZE=OFF -DRVH_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(DIST_BUILD) -j $(JOBS)
	@scripts/make-dist $(DIST_BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-dist

# make fuzz — build the libFuzzer targets with clang-14 and AddressSanitizer and run each briefly
FUZZ_SECONDS ?= 30
.PHONY: fuzz
fuzz: deps
	@catalog-core/fuzz/mediainfo/run.sh $(FUZZ_SECONDS)
	@catalog-core/fuzz/run.sh $(FUZZ_SECONDS)
	@extension-host/fuzz/run.sh $(FUZZ_SECONDS)
	@catalog-core/fuzz/sync/run.sh $(FUZZ_SECONDS)
	@app/discfs/fuzz/run.sh $(FUZZ_SECONDS)
	@app/updater-fuzz/run.sh $(FUZZ_SECONDS)
