// Emscripten library of the web build: the file calls whose success depends
// on the browser storing the program's folder (page.js, Module.orbFiles).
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

  // A rename or a removal in the program's folder is stored before it
  // returns, since it is what replaces or removes a stored file; when the
  // browser refuses, it is undone and fails with EIO.
  __syscall_rename__sig: 'iii',
  __syscall_rename__deps: ['$SYSCALLS', '$FS'],
  __syscall_rename: function(from, to) {
    from = SYSCALLS.getStr(from);
    to = SYSCALLS.getStr(to);
    return Asyncify.handleSleep(function(wakeUp) {
      Module.orbFiles.changeStored([from, to], function() { FS.rename(from, to); },
                                   {{{ cDefine('EIO') }}}, wakeUp);
    });
  },
  __syscall_unlink__sig: 'ii',
  __syscall_unlink__deps: ['$SYSCALLS', '$FS'],
  __syscall_unlink: function(path) {
    path = SYSCALLS.getStr(path);
    return Asyncify.handleSleep(function(wakeUp) {
      Module.orbFiles.changeStored([path], function() { FS.unlink(path); }, {{{ cDefine('EIO') }}}, wakeUp);
    });
  },
});
