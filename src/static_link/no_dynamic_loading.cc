// Dynamic loading, switched off in the static programs.
//
// A static program cannot safely load shared objects: they would bring a
// second C library, built for the host rather than the one linked in. None
// of our code loads any; ICU's common library refers to dlopen only for its
// plugin mechanism, which is compiled out and never called. The programs
// are linked with --wrap=dlopen (tw_static_program), so that reference
// lands here instead, and fails as it does for a missing object. Besides,
// the linker would otherwise warn about the C library's static dlopen in
// every program that uses ICU.
//
// Compiled into every static program; nothing includes a header of this
// unit.

// The name is the one the linker's --wrap gives the redirected reference.
extern "C" void* __wrap_dlopen(  // NOLINT(bugprone-reserved-identifier)
    const char* /*file*/, int /*mode*/) noexcept {
  return nullptr;
}
