"""The limits that every crude output file of a complete run keeps, those of
the run-control reader's fields (format/kof_check.h).  Written from that
header: a C++ test (CrudeFileLimits.PythonHasTheSame) keeps this file equal
to it, and KES_UPDATE_REFERENCE=1 build/bin/unit_input rewrites it.
"""

CLASS_SENTINEL = 2147483647  # the end mark of the mf-count class bounds
UNFINISHED_MARK = -1  # the first field of a file whose run did not finish
MAX_CLASSES = 1048576  # class counts beyond it are no file's
MAX_AGE_CLASSES = 1000
MAX_MF_CLASSES = 1000
MAX_AGE_BOUND = 2147483646  # years: age-class bounds run from 1 to it
MAX_WEIGHT = 1000000000  # age-class weights run from 0 to it
MAX_YEAR = 9999  # survey times lie in the years 0 to it
# The blood volume of every record is finite and above 0.
