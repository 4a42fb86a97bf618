# The page's store benchmark: "progress" records per second of a four-app
# wizard run in Node, printed beside a baseline measured in the same run.
.PHONY: bench-store
BENCH_TARGETS += bench-store

bench-store: deps
	cd ui && node scripts/vocabulary.mjs && npx tsc --noEmit --strict --noUncheckedIndexedAccess --target ES2022 --module ESNext \
		--moduleResolution Bundler --skipLibCheck --types node ../bench/store/store-bench.ts
	node bench/store/run.mjs
