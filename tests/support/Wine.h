#pragma once
// Whether a Windows test runs under Wine rather than on Windows: a few
// checks meet differences of Wine's own (its sort keys, its sockets) that
// Windows does not have, and say so instead of failing.

namespace tertul::test {

bool RunningUnderWine();

}  // namespace tertul::test
