# Sanitizer builds: RF_SANITIZE (AddressSanitizer + UndefinedBehaviorSanitizer) or RF_TSAN
# (ThreadSanitizer), applied to every target.
if(RF_SANITIZE AND RF_TSAN)
  message(FATAL_ERROR "RF_SANITIZE and RF_TSAN cannot be combined")
endif()
if(RF_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RF_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
