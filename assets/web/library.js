// Emscripten library of the web build.
mergeInto(LibraryManager.library, {
  // fsync of a file kept in the browser waits until the browser has stored
  // the folder, and fails with EIO when it refuses (storage full, private
  // mode), so that the program reports the write as failed. The toolkit's
  // own version reports such a failure as success.
  fd_sync__sig: 'ii',
  fd_sync__deps: ['$SYSCALLS', '$FS'],
  fd_sync: function(fd) {
    return Asyncify.handleSleep(function(wakeUp) {
      var stream;
      try {
        stream = SYSCALLS.getStreamFromFD(fd);
      } catch (e) {
        wakeUp(e.errno || {{{ cDefine('EBADF') }}});
        return;
      }
      if (!stream.node.mount.type.syncfs) {
        wakeUp(0);
        return;
      }
      Module.orbFiles.sync(function(ok) { wakeUp(ok ? 0 : {{{ cDefine('EIO') }}}); });
    });
  },
});
