// The MSVC ABI marks every object that uses floating point with a reference to _fltused, which
// the C runtime library defines; nothing reads it.
extern "C" {
extern const int _fltused;
const int _fltused = 0x9875;
}
