#pragma once
// kesmodel's entry for a line of a task list (--draw-of DIR): one draw of
// the ensemble prepared in DIR. The draw holds the folder's lock shared with
// the other draws of the list, so that they run side by side while no
// kesmodel --draws, --force or kesreport --ensemble can change the folder
// under them; it reads its input from the copies in DIR/<scenario>/input/,
// as the folder's marker names them, so that files edited while the tasks
// wait in a queue change no draw; and its seed must be that of its draw in
// DIR/seeds.csv (the seed from there when --seed is not given), so that a
// line of another ensemble's list is refused.
#include "model/model_options.h"

namespace kes {

// Failures are printed on standard output; returns the exit status.
int run_task_draw(const ModelOptions& options);

}  // namespace kes
