// Emscripten library of the web build.
mergeInto(LibraryManager.library, {
  // fsync waits until the browser has stored the program's folder, and fails
  // with EIO when it refuses (storage full, private mode), so that the
  // program reports the write as failed.
  fd_sync__sig: 'ii',
  fd_sync__deps: ['$SYSCALLS'],
  fd_sync: function(fd) {
    return Asyncify.handleSleep(function(wakeUp) {
      try {
        SYSCALLS.getStreamFromFD(fd);
      } catch (e) {
        wakeUp(e.errno || {{{ cDefine('EBADF') }}});
        return;
      }
      Module.orbFiles.sync(function(ok) { wakeUp(ok ? 0 : {{{ cDefine('EIO') }}}); });
    });
  },
});
