/*
 * Holds the one ProcessValues object, built on the first call.
 */
#include "util/process_values.h"

namespace kivo {

ProcessValues& processValues() {
  static ProcessValues values;
  return values;
}

}  // namespace kivo
