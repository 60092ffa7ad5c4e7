cmake_minimum_required(VERSION 3.25)
# Installs BUILD_DIR into PREFIX and imports the installed rfcore package with PYTHON from an
# unrelated directory, with nothing but PYTHONPATH pointing at PREFIX/SITE: the package must
# find the installed headers and libraries on its own. Run by the python.install test.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
string(CONCAT script "import numpy, rfcore, rfcore.dsp as d, rfcore.sweep\n"
           "assert rfcore.dsp.__file__.startswith('${PREFIX}'), rfcore.dsp.__file__\n"
           "x = numpy.arange(8.0)\n"
           "assert numpy.allclose(d.fft(x), numpy.fft.fft(x) / 8)\n"
           "print('installed rfcore works:', rfcore.dsp.__file__)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=RFCORE_LIBDIR --unset=RFCORE_INCLUDEDIR
                        PYTHONPATH=${PREFIX}/${SITE} PYTHONDONTWRITEBYTECODE=1
                        ${PYTHON} -c "${script}"
                WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "importing the installed package failed:\n${err}")
endif()
