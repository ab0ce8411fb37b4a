# Runs the image check of the update tool on the OS image the build is about to embed, and stops the build with the
# file and the reason when the image does not pass: a damaged image must never be carried to an instrument.
#   cmake [-DEMULATOR=RUNNER] -DTOOL=orvane-image -DIMAGE=FILE -DSTAMP=FILE -P CheckOsImage.cmake
execute_process(COMMAND ${EMULATOR} "${TOOL}" check "${IMAGE}" RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE reason
                ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The OS image ${IMAGE} cannot be carried: ${reason}")
endif()
file(TOUCH "${STAMP}")
