# Prints one line with the program flash, boot flash and RAM that an image
# uses. Run as: cmake -DELF=<image.elf> -DOBJDUMP=<objdump> -P image_size.cmake
#
# Each allocated section counts where its address lies: program flash
# (0x9D...), boot flash (0xBFC...) or RAM (0x80...). Initialised data live in
# RAM and have their load image in flash, so .data counts for both. The
# stack (from the top of RAM down) is not included.
execute_process(COMMAND ${OBJDUMP} -h ${ELF} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the sections of ${ELF}")
endif()

set(flash 0)
set(boot 0)
set(ram 0)
string(REPLACE "\n" ";" lines "${table}")
foreach(line IN LISTS lines)
  # "  3 .data  00000010  80000000  1d000d1c  ..."
  if(line MATCHES "^ *[0-9]+ +(\\.[^ ]+) +([0-9a-f]+) +([0-9a-f]+) ")
    set(section ${CMAKE_MATCH_1})
    math(EXPR size "0x${CMAKE_MATCH_2}")
    set(address ${CMAKE_MATCH_3})
    if(address MATCHES "^9d0")
      math(EXPR flash "${flash} + ${size}")
    elseif(address MATCHES "^bfc")
      math(EXPR boot "${boot} + ${size}")
    elseif(address MATCHES "^800")
      math(EXPR ram "${ram} + ${size}")
      if(section STREQUAL ".data")
        math(EXPR flash "${flash} + ${size}")
      endif()
    endif()
  endif()
endforeach()

get_filename_component(image ${ELF} NAME)
message("${image}: flash ${flash} of 131072 bytes, boot flash ${boot} of 3072 bytes, RAM ${ram} of 32768 bytes (without the stack)")
