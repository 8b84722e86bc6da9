// Read by the leak checker of sanitizer builds; unused otherwise.
//
// Qt's TLS backend keeps OpenSSL's per-thread and error-queue state of the
// request threads until the library is unloaded, sometimes after the leak
// check has run. Nothing in this suite calls OpenSSL itself.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}
