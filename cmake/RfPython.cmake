# The Python interpreter of the cross-checks, generators and peers: the distribution's
# (/usr/bin/python3), where python3-numpy, python3-scipy and the other Debian modules live;
# any python3 on PATH otherwise. Sets RF_PYTHON (cached; empty when none is found).
if(NOT DEFINED RF_PYTHON OR NOT RF_PYTHON)
  find_program(RF_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT RF_PYTHON)
    find_program(RF_PYTHON python3)
  endif()
endif()
