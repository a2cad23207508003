// SPDX-License-Identifier: MIT
#include "common/results.h"

namespace {

// Turns a result code into its printed name by scanning a constant table from the top; a value
// with no entry, such as 1, gives nullptr.
struct ResultName {
  int value;
  const char* name;
};

constexpr ResultName kResultNames[] = {
    {OK, "OK"},
    {ERROR, "ERROR"},
    {TIMEOUT, "TIMEOUT"},
    {CARRIER_LOST, "Carrier Lost"},
    {REFUSED, "REFUSED"},
    {INTERRUPTED, "INTERRUPTED"},
    {RESUMABLE, "RESUMABLE"},
    {BLOCK_EOT, "BLOCK_EOT"},
    {BAD_BLOCK, "BAD_BLOCK"},
};

}  // namespace

const char* result_name(int result) {
  for (const ResultName& r : kResultNames) {
    if (r.value == result) return r.name;
  }
  return nullptr;
}
