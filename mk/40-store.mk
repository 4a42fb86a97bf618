# The page's store benchmark: "progress" records per second of a four-app
# wizard run in Node, printed beside a baseline measured in the same run.
.PHONY: bench-store
BENCH_TARGETS += bench-store

bench-store: deps
	cd ui && node scripts/vocabulary.mjs && npx tsc -p ../bench/store/tsconfig.json
	node bench/store/run.mjs
