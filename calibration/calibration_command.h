#pragma once
// kesmodel's entries for calibrations: --calibrate DATA.csv --prior FILE RUN,
// and --draws R --from-calibration DIR scenario ... (their failures printed
// on standard output, progress on standard error; exit status 0 or 1).
#include "model/model_options.h"

namespace kes {

int run_calibration_command(const ModelOptions& options);
// --calibrate-next DIR, or a line of the task list: --calibration-task DIR ROUND BATCH.
int run_calibration_step_command(const ModelOptions& options);
int run_projection_command(const ModelOptions& options);

}  // namespace kes
