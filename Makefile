# The two commands of README.md: `make run` and `make test`; `make windows`
# builds the Windows program and its setup (README.md, "Windows").
.PHONY: run test build bench windows

run:
	scripts/run.sh

test:
	scripts/test.sh

build:
	scripts/deps.sh run
	scripts/build.sh

bench:
	scripts/bench.sh

windows:
	scripts/windows/build.sh
