// The page around ORB (runs before the program, in the same scope as the
// Emscripten runtime): the canvas at a whole scale, the program's pointer
// over it, the speaker through Web Audio, and the files kept in the browser
// (IndexedDB, holding the files of /orb, the program's folder).

(function() {
  'use strict';
  var WIDTH = 640, HEIGHT = 480;
  var FOLDER = '/orb';
  var DIARY = 'ORB.DAT', SETTINGS = 'orb.ini';
  var byId = function(id) { return document.getElementById(id); };
  // The program's pixels go into `frame` (640x480, not shown); `canvas`, the
  // element the user sees and that takes the keys, shows them prescaled.
  var frame = byId('frame'), canvas = byId('canvas'), pointer = byId('pointer'), screenBox = byId('screen');
  var frameContext = frame.getContext('2d', {alpha: false});
  var context = canvas.getContext('2d', {alpha: false});
  var scale = 1;     // CSS pixels for one of ORB's pixels
  var prescale = 1;  // canvas pixels for one of ORB's pixels

  // --- messages --------------------------------------------------------------

  function say(text, failed) {
    var line = byId('message');
    line.textContent = text;
    line.className = failed ? 'failed' : '';
  }

  // Adds `text` after what the message line says.
  function add(text) {
    var line = byId('message');
    line.textContent = line.textContent ? line.textContent + ' ' + text : text;
  }

  // --- the screen --------------------------------------------------------------

  // The picture always fits the space it has, in device pixels: at the
  // largest whole number of them for one of ORB's pixels where that fills
  // most of the space (sharp, every pixel the same size); else, as on a
  // phone or below one device pixel, it fills the space, drawn sharp at the
  // next whole factor up and scaled smoothly from there.
  var WHOLE_ENOUGH = 0.75;  // of the size that would fill the space
  var MAX_PRESCALE = 8;

  function fitScale() {
    var full = document.fullscreenElement === screenBox;
    var space = full ? {width: screen.width, height: screen.height} : byId('stage').getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    var fill = Math.max(0.01, Math.min(space.width * ratio / WIDTH, space.height * ratio / HEIGHT));
    var whole = Math.floor(fill);
    var sharp = whole >= 1 && whole >= WHOLE_ENOUGH * fill;
    var devicePixels = sharp ? whole : fill;
    setPrescale(sharp ? whole : Math.min(MAX_PRESCALE, Math.ceil(fill)));
    canvas.className = sharp ? 'sharp' : 'smooth';
    scale = devicePixels / ratio;
    canvas.style.width = WIDTH * scale + 'px';
    canvas.style.height = HEIGHT * scale + 'px';
    pointer.style.width = pointer.width * scale + 'px';
    pointer.style.height = pointer.height * scale + 'px';
    alignToDevicePixels(ratio);
    if (pointerAt) placePointer();
  }

  // A sharp picture starts on a device pixel, or its columns come out uneven.
  function alignToDevicePixels(ratio) {
    screenBox.style.transform = '';
    var box = screenBox.getBoundingClientRect();
    var shift = function(at) { return (Math.round(at * ratio) - at * ratio) / ratio; };
    screenBox.style.transform = 'translate(' + shift(box.left) + 'px,' + shift(box.top) + 'px)';
  }

  function setPrescale(factor) {
    if (factor === prescale && canvas.width === WIDTH * factor) return;
    prescale = factor;
    canvas.width = WIDTH * factor;
    canvas.height = HEIGHT * factor;
    showRows(0, HEIGHT);
  }

  // Copies rows of the program's frame into the canvas, each pixel a square
  // of `prescale`.
  function showRows(first, count) {
    context.imageSmoothingEnabled = false;
    context.drawImage(frame, 0, first, WIDTH, count, 0, first * prescale, WIDTH * prescale, count * prescale);
  }

  var pointerAt = null;  // [x, y] while shown
  function placePointer() {
    pointer.style.transform = 'translate(' + pointerAt[0] * scale + 'px,' + pointerAt[1] * scale + 'px)';
  }

  // The browser throttles the timers of a page in a background tab, after a
  // few minutes to once a minute, which could let an alarm's minute pass
  // unseen; a worker's timers run on time, so the program's waits end
  // through one (or through the page's own timers where no worker starts).
  var timer = {
    worker: null,
    next: 1,
    due: {},  // id -> what to call
    start: function() {
      try {
        var source = 'onmessage = function(e) {' +
            ' setTimeout(function() { postMessage(e.data.id); }, e.data.ms); };';
        timer.worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
        timer.worker.onmessage = function(e) { timer.fire(e.data); };
      } catch (e) {
        timer.worker = null;
      }
    },
    // Calls `fn` after `ms`; returns the id that cancel() takes.
    after: function(ms, fn) {
      var id = timer.next++;
      timer.due[id] = fn;
      if (timer.worker) timer.worker.postMessage({id: id, ms: ms});
      else setTimeout(function() { timer.fire(id); }, ms);
      return id;
    },
    cancel: function(id) { delete timer.due[id]; },
    fire: function(id) {
      var fn = timer.due[id];
      delete timer.due[id];
      if (fn) fn();
    },
  };
  timer.start();

  var firstFrame = true;
  var wake = null;  // ends the program's idle wait

  Module.orbPage = {
    open: function() {
      if (!context) return false;
      fitScale();
      canvas.focus();
      return true;
    },
    close: function() {
      pointer.style.visibility = 'hidden';
      typing.want(false);
      say('ORB has ended. Reload the page to start it again.', false);
      releaseTheFiles();
    },
    putRows: function(rgba, first, count) {
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba + first * WIDTH * 4, count * WIDTH * 4);
      frameContext.putImageData(new ImageData(bytes, WIDTH, count), 0, first);
      showRows(first, count);
      if (firstFrame) {
        firstFrame = false;
        // The program has drawn, so it listens for input (the tests wait
        // for this before they type).
        frame.dataset.drawn = 'yes';
        requestAnimationFrame(function() { performance.mark('orb-first-frame'); });
      }
    },
    setPointerImage: function(rgba, width, height) {
      pointer.width = width;
      pointer.height = height;
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4).slice();
      pointer.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
      fitScale();
    },
    showPointer: function(x, y, visible) {
      pointerAt = visible ? [x, y] : null;
      pointer.style.visibility = visible ? 'visible' : 'hidden';
      if (visible) placePointer();
    },
    toLogical: function(clientX, clientY) {
      var box = canvas.getBoundingClientRect();
      var x = Math.floor((clientX - box.left) * WIDTH / box.width);
      var y = Math.floor((clientY - box.top) * HEIGHT / box.height);
      return [Math.min(Math.max(x, 0), WIDTH - 1), Math.min(Math.max(y, 0), HEIGHT - 1)];
    },
    toggleFullscreen: function() {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(function() {});
    },
    speaker: function(hz) { speaker.set(hz); },
    requestAttention: function() { attention.ask(); },
    wantText: function(on) { typing.want(on); },
    waitInput: function(ms) {
      return new Promise(function(resolve) {
        var id = timer.after(ms, done);
        function done() {
          timer.cancel(id);
          wake = null;
          resolve();
        }
        wake = done;
      });
    },
    sleep: function(ms) {
      return new Promise(function(resolve) { timer.after(ms, resolve); });
    },
    inputArrived: function() {
      // Called from inside an event callback of the program: the wait ends
      // once that callback has returned.
      if (wake) queueMicrotask(wake);
    },
  };

  window.addEventListener('resize', fitScale);
  document.addEventListener('fullscreenchange', fitScale);
  canvas.addEventListener('mousedown', function() { if (!typing.wanted) canvas.focus(); });
  canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); });

  // --- touch -------------------------------------------------------------------

  // A finger works the left button: down while it touches, so that a tap is
  // a click and a long press holds the button. The program reads the mouse
  // events these make; the browser's own, which would come only when the
  // finger lifts, are cancelled with the touch.
  var touch = {
    used: false,  // the last pointer was a finger
    mouse: function(type, e) {
      canvas.dispatchEvent(new MouseEvent(type, {clientX: e.clientX, clientY: e.clientY, button: 0,
                                                 buttons: type === 'mouseup' ? 0 : 1, bubbles: true}));
    },
  };
  canvas.addEventListener('pointerdown', function(e) {
    touch.used = e.pointerType === 'touch';
    if (!touch.used) return;
    e.preventDefault();
    touch.mouse('mousemove', e);
    touch.mouse('mousedown', e);
  });
  canvas.addEventListener('pointermove', function(e) {
    if (e.pointerType === 'touch') touch.mouse('mousemove', e);
  });
  ['pointerup', 'pointercancel'].forEach(function(type) {
    canvas.addEventListener(type, function(e) {
      if (e.pointerType === 'touch') touch.mouse('mouseup', e);
    });
  });

  // --- the on-screen keyboard -------------------------------------------------

  // While the program waits for a key (an input dialog), a user who works
  // it by touch gets the on-screen keyboard: a text field out of sight takes
  // the focus, and what is typed into it goes to the program as keys.
  var typing = {
    field: byId('typing'),
    wanted: false,
    want: function(on) {
      typing.wanted = on;
      if (on && touch.used) typing.field.focus();
      else if (!on && document.activeElement === typing.field) canvas.focus();
    },
    key: function(name) {
      canvas.dispatchEvent(new KeyboardEvent('keydown', {key: name, bubbles: true, cancelable: true}));
    },
  };
  // A key the keyboard names goes as it is; one it leaves unnamed (most
  // on-screen keyboards) comes as the text it typed.
  // A dead key, or a composition (an input method, a keyboard's accent
  // menu), types its letter once it is finished, as one piece of text.
  typing.field.addEventListener('keydown', function(e) {
    if (e.key === 'Unidentified' || e.key === 'Process' || e.key === 'Dead' || e.isComposing) return;
    e.preventDefault();
    typing.key(e.key);
  });
  typing.field.addEventListener('input', function(e) {
    if (e.isComposing || e.inputType === 'insertCompositionText') return;
    if (e.inputType === 'deleteContentBackward') typing.key('Backspace');
    else if (e.inputType === 'insertLineBreak') typing.key('Enter');
    else Array.from(e.data || '').forEach(typing.key);
    typing.field.value = '';
  });
  typing.field.addEventListener('compositionend', function(e) {
    Array.from(e.data || '').forEach(typing.key);
    typing.field.value = '';
  });

  // --- the call for attention ----------------------------------------------

  // While the page is not in front, its title alternates with a call, which
  // the tab strip and the task bar show, until the page has the focus again;
  // the worker's timer keeps it going in a background tab. Where the user
  // has allowed it (asked with the button in the bar, never unasked), an
  // alarm also shows a system notification with the appointments' names.
  var attention = {
    CALL: '(!) ORB needs you', EVERY_MS: 1000,
    title: null,         // the page's own title while a call goes on
    next: null,          // the timer of the next change
    notification: null,  // shown while a call goes on
    ask: function() {
      if (attention.title !== null || document.hasFocus()) return;
      attention.title = document.title;
      attention.flash(true);
      if (window.Notification && Notification.permission === 'granted') attention.notify();
    },
    flash: function(call) {
      document.title = call ? attention.CALL : attention.title;
      attention.next = timer.after(attention.EVERY_MS, function() { attention.flash(!call); });
    },
    notify: function() {
      var names = UTF8ToString(Module._orb_web_alarm_names());
      var options = {body: names || 'An appointment is due.', tag: 'orb-alarm', requireInteraction: true,
                     icon: 'icons/192x192/orb.png'};
      try {
        attention.notification = new Notification('ORB alarm', options);
        attention.notification.onclick = function() { window.focus(); };
      } catch (e) {
        // Where pages cannot show one themselves (Android), the service
        // worker shows it.
        if (navigator.serviceWorker) {
          navigator.serviceWorker.ready.then(function(r) { return r.showNotification('ORB alarm', options); })
              .catch(function() {});
        }
      }
    },
    end: function() {
      if (attention.title === null) return;
      timer.cancel(attention.next);
      document.title = attention.title;
      attention.title = null;
      if (attention.notification) attention.notification.close();
      attention.notification = null;
    },
  };

  // The button that asks for notifications, shown while the browser can
  // still be asked.
  var notifyButton = byId('notify');
  function showNotifyButton() {
    notifyButton.hidden = !window.Notification || Notification.permission !== 'default';
  }
  notifyButton.addEventListener('click', function() {
    Notification.requestPermission().then(function(answer) {
      say(answer === 'granted' ? 'An alarm now also shows a notification while ORB is not in front.'
                               : 'No notifications: an alarm flashes the tab\'s title while ORB is not in front.',
          false);
      showNotifyButton();
    }, function() {});
    canvas.focus();
  });
  showNotifyButton();
  window.addEventListener('focus', attention.end);

  // --- the speaker -------------------------------------------------------------

  // The program's own tone generator (the one the desktop build plays)
  // renders the samples, a block at a time, when Web Audio asks for them;
  // this side only keeps the audio running while there is sound. Browsers
  // allow sound only after a gesture, so the audio starts on the first key
  // or click; an audio context left silent for a few seconds is suspended,
  // which also stops the requests. An AudioWorklet plays the blocks where
  // the browser has one: it runs on the audio thread and keeps a block or
  // two in hand, asking the page for the next one as it plays. Elsewhere
  // (a page served over plain HTTP from another machine) a
  // ScriptProcessorNode asks for each block as it plays it.
  var WORKLET_SOURCE = [
    'class OrbSpeaker extends AudioWorkletProcessor {',
    '  constructor(options) {',
    '    super();',
    '    this.block = options.processorOptions.block;',
    '    this.blocks = []; this.at = 0; this.held = 0; this.asked = false;',
    '    this.port.onmessage = (e) => { this.blocks.push(e.data); this.held += e.data.length; this.asked = false; };',
    '  }',
    '  process(inputs, outputs) {',
    '    const out = outputs[0][0];',
    '    let i = 0;',
    '    while (i < out.length && this.blocks.length) {',
    '      const block = this.blocks[0], n = Math.min(out.length - i, block.length - this.at);',
    '      out.set(block.subarray(this.at, this.at + n), i);',
    '      i += n; this.at += n; this.held -= n;',
    '      if (this.at === block.length) { this.blocks.shift(); this.at = 0; }',
    '    }',
    '    out.fill(0, i);',
    '    if (!this.asked && this.held < this.block) { this.asked = true; this.port.postMessage(this.block); }',
    '    return true;',
    '  }',
    '}',
    'registerProcessor("orb-speaker", OrbSpeaker);',
  ].join('\n');

  var speaker = {
    BLOCK: 1024, IDLE_SUSPEND_MS: 5000,
    ctx: null, playing: false, idleTimer: null,
    start: function() {
      if (speaker.ctx || !Module.calledRun) return;  // the program renders the sound
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        var ctx = new Context();
        speaker.ctx = ctx;
        // The rate, before the key or click that started the audio can sound.
        Module._orb_web_speaker_samples(ctx.sampleRate, 0);
        if (ctx.audioWorklet && window.AudioWorkletNode) speaker.startWorklet(ctx);
        else speaker.connect(speaker.scriptProcessor(ctx));
        speaker.idle();
      } catch (e) {
        speaker.ctx = null;  // no sound: the program runs silent
      }
    },
    startWorklet: function(ctx) {
      var url = URL.createObjectURL(new Blob([WORKLET_SOURCE], {type: 'text/javascript'}));
      ctx.audioWorklet.addModule(url).then(function() {
        var node = new AudioWorkletNode(ctx, 'orb-speaker', {
          numberOfInputs: 0, outputChannelCount: [1], processorOptions: {block: speaker.BLOCK},
        });
        node.port.onmessage = function(e) {
          var block = new Float32Array(e.data);
          speaker.render(block, ctx.sampleRate);
          node.port.postMessage(block, [block.buffer]);
        };
        speaker.connect(node);
      }, function() {
        speaker.connect(speaker.scriptProcessor(ctx));
      });
    },
    scriptProcessor: function(ctx) {
      var node = ctx.createScriptProcessor(speaker.BLOCK, 0, 1);
      node.onaudioprocess = function(e) { speaker.render(e.outputBuffer.getChannelData(0), ctx.sampleRate); };
      return node;
    },
    connect: function(node) {
      node.connect(speaker.ctx.destination);
      speaker.node = node;  // kept, so that it is not collected while it plays
    },
    render: function(out, rate) {
      var at = Module._orb_web_speaker_samples(rate, out.length);
      out.set(HEAPF32.subarray(at >> 2, (at >> 2) + out.length));
    },
    // The program started a tone (hz > 0) or asked for silence.
    set: function(hz) {
      if (!speaker.ctx) return;
      clearTimeout(speaker.idleTimer);
      speaker.playing = hz > 0;
      if (speaker.playing && speaker.ctx.state === 'suspended') speaker.ctx.resume();
      if (!speaker.playing) speaker.idle();
    },
    idle: function() {
      speaker.idleTimer = setTimeout(function() {
        if (!speaker.playing && speaker.ctx) speaker.ctx.suspend();
      }, speaker.IDLE_SUSPEND_MS);
    },
  };
  ['keydown', 'mousedown'].forEach(function(type) {
    window.addEventListener(type, speaker.start, {capture: true});
  });

  // --- the files -----------------------------------------------------------------

  function sameBytes(a, b) {
    if (!a || a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i)
      if (a[i] !== b[i]) return false;
    return true;
  }

  // The folder /orb lives in memory; its files are stored in IndexedDB, one
  // record a file, named as the file. Emscripten's IDBFS would do this too,
  // but in its 3.1.6 a refused write calls back success, or never at all.
  // The program's temporary files (a name that starts with a dot) are never
  // stored: a replacement is stored whole, in one transaction, by the
  // rename that puts it in place.
  function storable(name) { return name.charAt(0) !== '.'; }

  var store = {
    DB: 'ORB', TABLE: 'files',
    db: null,
    // name -> the contents stored last. Changes are found by the contents:
    // a modification time has only milliseconds, within which a file can be
    // made empty, written elsewhere and renamed over, all three.
    saved: {},
    stale: [],  // names stored by an older page that are not to be kept
    // `done(error)` once the database is open.
    open: function(done) {
      try {
        var request = indexedDB.open(store.DB, 1);
        request.onupgradeneeded = function() { request.result.createObjectStore(store.TABLE); };
        request.onsuccess = function() {
          store.db = request.result;
          // Closed under the page (the site's data cleared): the next save
          // opens it again.
          store.db.onclose = function() { store.db = null; };
          done(null);
        };
        request.onerror = function() { done(request.error || new Error('cannot open the database')); };
        request.onblocked = function() { done(new Error('the database is held by another tab')); };
      } catch (e) {
        done(e);
      }
    },
    // Opens the database again if it was closed; what it held may be gone
    // with it, so every file is stored again.
    reopen: function(done) {
      if (store.db) {
        done(null);
        return;
      }
      store.saved = {};
      store.open(done);
    },
    // Runs `work(table)` in one transaction; `done(error)` when it has
    // committed, or has failed and changed nothing.
    transaction: function(mode, work, done) {
      var finished = false;
      function finish(error) {
        if (!finished) done(error);
        finished = true;
      }
      var t = null;
      try {
        t = store.db.transaction(store.TABLE, mode);
        t.oncomplete = function() { finish(null); };
        t.onabort = t.onerror = function() { finish(t.error || new Error('the browser refused the write')); };
        work(t.objectStore(store.TABLE));
      } catch (e) {
        finish(e);
        try { if (t) t.abort(); } catch (ignored) {}  // none of it, then
      }
    },
    // The files of /orb that are stored, as they are now: name -> contents.
    present: function() {
      var found = {};
      FS.readdir(FOLDER).forEach(function(name) {
        var path = FOLDER + '/' + name;
        if (storable(name) && FS.isFile(FS.stat(path).mode)) found[name] = FS.readFile(path);
      });
      return found;
    },
    load: function(done) {
      store.transaction('readonly', function(table) {
        table.openCursor().onsuccess = function(event) {
          var cursor = event.target.result;
          if (!cursor) return;
          if (storable(cursor.key)) FS.writeFile(FOLDER + '/' + cursor.key, new Uint8Array(cursor.value));
          else store.stale.push(cursor.key);
          cursor.continue();
        };
      }, function(error) {
        if (!error) store.saved = store.present();
        done(error);
      });
    },
    // Stores the files changed since the last save and forgets the removed
    // ones, all in one transaction.
    save: function(done, retried) {
      if (!files.stored) {
        done(new Error('this browser keeps no files for this page'));
        return;
      }
      store.reopen(function(openError) {
        if (openError) {
          done(openError);
          return;
        }
        var now = store.present();
        store.transaction('readwrite', function(table) {
          Object.keys(now).forEach(function(name) {
            if (!sameBytes(store.saved[name], now[name])) table.put(now[name], name);
          });
          Object.keys(store.saved).concat(store.stale).forEach(function(name) {
            if (!(name in now)) table.delete(name);
          });
        }, function(error) {
          // A connection that closed before its close event came.
          if (error && error.name === 'InvalidStateError' && !retried) {
            store.db = null;
            store.save(done, true);
            return;
          }
          if (!error) {
            store.saved = now;
            store.stale = [];
          }
          done(error);
        });
      });
    },
  };

  // The browser may evict a site's storage when it runs short of space
  // unless the site's storage is persistent; asked at the first save, when
  // there is something to lose, and said on the message line.
  var persistence = {
    asked: false,
    ask: function() {
      if (persistence.asked || !navigator.storage || !navigator.storage.persist) return;
      persistence.asked = true;
      navigator.storage.persist().then(function(granted) {
        add(granted ? 'The browser keeps your files until you remove them (persistent storage).'
                    : 'The browser may remove your files if it runs short of space (it did not make ' +
                      'this site\'s storage persistent): keep copies with the Save buttons.');
      }, function() {});
    },
  };

  var files = {
    stored: true,  // the browser keeps the folder
    syncing: false,
    waiting: [],
    // Stores the folder in the browser; `done(ok)` is called once the
    // browser has taken it, or has refused. Stores run one at a time, and
    // one run serves every request that came while another ran.
    sync: function(done) {
      files.waiting.push(done);
      if (!files.syncing) files.runSync();
    },
    runSync: function() {
      var batch = files.waiting;
      files.waiting = [];
      files.syncing = true;
      store.save(function(err) {
        files.syncing = false;
        if (err) say('The browser refused to store your files (' + describe(err) + ').', true);
        else if (files.stored) persistence.ask();
        batch.forEach(function(done) { done(!err); });
        if (files.waiting.length) files.runSync();
      });
    },
    // Runs `change`, a rename or removal touching `paths`, and stores the
    // folder if a stored file is among them; `done(0)` once stored, or
    // `done(-error)`: the change failed, or the browser refused and the
    // change was undone.
    changeStored: function(paths, change, error, done) {
      var before = paths.map(function(path) { return files.readPath(path); });
      try {
        change();
      } catch (e) {
        done(-(e.errno || error));
        return;
      }
      var inFolder = paths.some(function(path) {
        var name = path.slice(FOLDER.length + 1);
        return path.indexOf(FOLDER + '/') === 0 && name.indexOf('/') < 0 && storable(name);
      });
      if (!inFolder) {
        done(0);
        return;
      }
      files.sync(function(ok) {
        if (!ok) paths.forEach(function(path, i) { files.restore(path, before[i]); });
        done(ok ? 0 : -error);
      });
    },
    // Puts `path` back as it was: `bytes`, or no file for null.
    restore: function(path, bytes) {
      try { FS.unlink(path); } catch (ignored) {}
      if (bytes) FS.writeFile(path, bytes);
    },
    path: function(name) { return FOLDER + '/' + name; },
    readPath: function(path) {
      try {
        return FS.readFile(path);
      } catch (e) {
        return null;
      }
    },
    read: function(name) { return files.readPath(files.path(name)); },
    // Puts `bytes` in place of `name` through a temporary file and a rename,
    // then stores the folder.
    replace: function(name, bytes, done) {
      var temporary = files.path('.' + name + '.web');
      try {
        FS.writeFile(temporary, bytes);
        FS.rename(temporary, files.path(name));
      } catch (e) {
        try { FS.unlink(temporary); } catch (ignored) {}
        done(false);
        return;
      }
      files.sync(done);
    },
  };
  Module.orbFiles = files;

  function describe(err) {
    if (err && err.name) return err.name + (err.message ? ': ' + err.message : '');
    return String(err);
  }

  function noStore(err) {
    files.stored = false;
    store.db = null;
    byId('where').textContent = 'This browser does not keep files for this page (' + describe(err) +
        '): ORB.DAT and orb.ini last only until the page is closed, and every save reports the failure.';
  }

  // Each tab holds its own copy of the files and stores it whole, so a
  // second tab of ORB would overwrite the first one's appointments: only one
  // tab of this site runs ORB at a time. The lock goes with the tab, or
  // when ORB ends in it; a tab that waits for it starts ORB then.
  var releaseTheFiles = function() {};
  function holdTheFiles(granted) {
    if (!navigator.locks) {
      granted();
      return;
    }
    var held = function(lock) {
      granted();
      return new Promise(function(resolve) { releaseTheFiles = resolve; });
    };
    navigator.locks.request('ORB files', {ifAvailable: true}, function(lock) {
      if (lock) return held(lock);
      say('ORB is already open in another tab or window of this browser. It starts here when it ends ' +
          'there, or when that tab is closed.', true);
      navigator.locks.request('ORB files', function(lock) {
        say('', false);
        return held(lock);
      });
      return undefined;
    });
  }

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function() {
    FS.mkdir(FOLDER);
    FS.chdir(FOLDER);
    addRunDependency('orb-files');
    holdTheFiles(function() { loadFiles(); });
  });

  function loadFiles() {
    store.open(function(err) {
      if (err) {
        noStore(err);
        removeRunDependency('orb-files');
        return;
      }
      store.load(function(loadErr) {
        if (loadErr) noStore(loadErr);
        removeRunDependency('orb-files');
      });
    });
  }

  // "Save ...": the stored file, byte for byte, as a download.
  function download(name) {
    var bytes = files.read(name);
    if (!bytes) {
      say('There is no ' + name + ' yet.', true);
      return;
    }
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
    say('Saved ' + name + ' (' + bytes.length + ' bytes).', false);
  }

  // Runs the program's check `fn` on `bytes`.
  function check(fn, bytes) {
    var at = Module._malloc(Math.max(1, bytes.length));
    HEAPU8.set(bytes, at);
    var result = Module['_' + fn](at, bytes.length);
    Module._free(at);
    return result;
  }

  // "Open ...": checks that the chosen file decodes, asks before replacing
  // the stored one, then replaces it.
  function open(kind, file) {
    var reader = new FileReader();
    reader.onerror = function() { say('Cannot read ' + file.name + '.', true); };
    reader.onload = function() {
      var bytes = new Uint8Array(reader.result);
      var question;
      if (kind === DIARY) {
        var count = check('orb_web_check_diary', bytes);
        if (count < 0) {
          say(file.name + ' is not an ORB diary file: nothing was changed.', true);
          return;
        }
        question = 'Replace the diary kept in this browser with ' + file.name + ' (' + count +
            (count === 1 ? ' appointment' : ' appointments') + ')? The diary kept now is lost.';
      } else {
        if (!check('orb_web_check_settings', bytes)) {
          say(file.name + ' is not an ORB settings file: nothing was changed.', true);
          return;
        }
        question = 'Replace the settings kept in this browser with ' + file.name + '?';
      }
      if (!window.confirm(question)) {
        say('Nothing was changed.', false);
        return;
      }
      files.replace(kind, bytes, function(ok) {
        if (ok) say(kind + ' replaced by ' + file.name + '. ORB uses it from the next time it reads ' + kind +
                    (kind === SETTINGS ? ' (reload the page).' : '.'), false);
        else if (files.stored) say('The browser refused to store ' + kind + ': ORB uses ' + file.name +
                                   ' until the page is closed; the one stored before comes back after.', true);
        else say(kind + ' replaced for this visit only: this browser does not keep files.', true);
      });
    };
    reader.readAsArrayBuffer(file);
  }

  // The keys go back to the canvas when the chooser closes, whether a file
  // was chosen or not.
  function fileButtons(kind, openId, saveId, inputId) {
    var input = byId(inputId);
    byId(openId).addEventListener('click', function() {
      input.click();
      canvas.focus();
    });
    byId(saveId).addEventListener('click', function() {
      download(kind);
      canvas.focus();
    });
    input.addEventListener('cancel', function() { canvas.focus(); });
    input.addEventListener('change', function() {
      if (input.files.length) open(kind, input.files[0]);
      input.value = '';
      canvas.focus();
    });
  }
  fileButtons(DIARY, 'open-diary', 'save-diary', 'diary-file');
  fileButtons(SETTINGS, 'open-settings', 'save-settings', 'settings-file');

  // The service worker keeps the page's files, so that it installs as an
  // app and starts offline (browsers run one only for a secure origin).
  if ('serviceWorker' in navigator && window.isSecureContext)
    navigator.serviceWorker.register('orb-sw.js').catch(function() {});

  Module.print = function(text) { console.log(text); };
  Module.printErr = function(text) { console.warn(text); };
})();
