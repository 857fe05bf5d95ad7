/*
 * Runs the analysis; a thrown RunEnd ends it with that status.
 */
#include "driver.h"
#include "stop.h"

int main() {
  try {
    run_analysis();
  } catch (const RunEnd& end) {
    return end.status;
  }
}
