# The Debian package, built by scripts/package.sh (cpack -G DEB in the build folder).
# Its dependencies are computed from the installed programs' shared libraries; the
# CUDA runtime is linked statically and cuFFT is loaded when present, so nothing
# of CUDA is required.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentavo)
set(CPACK_PACKAGE_VENDOR "The Zentavo developers")
set(CPACK_PACKAGE_CONTACT "Zentavo maintainers <maintainers@users.noreply.c-seed-fd633111.example>")
set(CPACK_PACKAGE_DESCRIPTION "Zentavo enlarges photographs up to four times while keeping edges sharp, by
total-variation deconvolution with back-projection, on the CPU or on a CUDA
graphics card when one is present. Every run opens in its own tab with its
parameters and running time. zentavo-cli does the same for scripts and batches.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Native windows on Wayland desktops; without it Qt falls back to X11.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
