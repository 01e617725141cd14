# The two commands of README.md: `make run` and `make test`.
.PHONY: run test build bench

run:
	scripts/run.sh

test:
	scripts/test.sh

build:
	scripts/deps.sh run
	scripts/build.sh

bench:
	scripts/bench.sh
