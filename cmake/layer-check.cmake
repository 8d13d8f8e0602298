# SPDX-License-Identifier: GPL-2.0-or-later
# Nothing may depend upward: a library below the engine that came to link it
# (straight or through another library) would pull the whole download into
# the console or the settings. tervolt_forbid_link(TARGET FORBIDDEN) stops the
# configuration when TARGET reaches FORBIDDEN through its link libraries.

function(tervolt_link_closure target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(NOT TARGET ${current} OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
        endif()
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(links ${current} ${property})
            if(links)
                list(APPEND queue ${links})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(tervolt_forbid_link target forbidden)
    tervolt_link_closure(${target} closure)
    if(forbidden IN_LIST closure)
        message(FATAL_ERROR "${target} links ${forbidden}, a library above it")
    endif()
endfunction()
