// The preview page: it keeps a scene (in the scene file's own format) with its undo history, saves it in the
// browser as it changes, and shows its frames, rendered in a worker by the WebAssembly build of the render
// core from the images the user opened (they never leave the machine). Served by `stratova preview` it also
// starts from the scene and source the command named, and renders sequences through stratova.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const served = token !== '';
const $ = (id) => document.getElementById(id);

const state = {
  controls: [],        // the controls as the module declared them
  scene: null,         // the scene file's object
  frame: 0,            // the composition frame shown
  values: null,        // the values the frame on screen was rendered with
  shown: null,         // {width, height, rgba, scale, frame}: the frame on screen (bytes as the scene's file holds them)
  busy: false,         // a render is in flight
  wanted: null,        // the newest render asked for meanwhile
  framesShown: 0,
  dragging: false,     // a value or the camera is being dragged
  playing: false,
  selected: null,      // the property whose keys the timeline and the key editor show
  fullFrameMs: null,   // how long the last full-resolution frame took
  threads: 1,
  lastFrameMs: null,   // from a change to its frame on screen
  images: {},          // role -> {name, bytes} of the images opened
  undo: [], redo: [],  // scene texts
};
window.stratovaPreview = state;

// --- The server, when there is one ------------------------------------------------------------------------

async function api(method, path, body, kind) {
  const response = await fetch(path, {method, body, headers: {'X-Stratova-Token': token}});
  if (!response.ok) {
    let message = response.status + ' ' + response.statusText;
    try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
    throw new Error(message);
  }
  if (kind === 'bytes') return response.arrayBuffer();
  return kind === 'text' ? response.text() : response.json();
}

function showError(error) {
  const box = $('error');
  box.textContent = error ? String(error.message || error) : '';
  box.hidden = !error;
}

// --- The render worker ----------------------------------------------------------------------------------

const renderer = {
  worker: null,
  next: 1,
  waiting: new Map(),
  ask(message, transfer) {
    const id = this.next++;
    message.id = id;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage(message, transfer || []);
    });
  },
  async start(controlsText) {
    const query = served ? '?token=' + token : '';
    this.worker = new Worker('worker.js' + query);
    this.worker.onmessage = (e) => {
      const resolve = this.waiting.get(e.data.id);
      this.waiting.delete(e.data.id);
      if (resolve) resolve(e.data);
    };
    const base = new URL('.', location.href).href;
    return this.ask({type: 'start', base, query, controls: controlsText});
  },
};

// Gives the worker the image of a role ('source' or 'input') that the scene names, when it has another.
const imageRoles = {source: 0, input: 1};
const inWorker = {source: null, input: null};
async function provideImages(scene) {
  for (const role of ['source', 'input']) {
    const name = fileNameOf(scene[role]);
    if (!name) continue;
    let image = state.images[role];
    if (!image || image.name !== name) image = await fetchGivenImage(role, scene[role]);
    if (!image) throw new Error('the scene\'s ' + role + ' ' + name + ' is not open: open it with ' +
        (role === 'source' ? 'Source…' : 'Open…'));
    if (inWorker[role] === image) continue;
    const answer = await renderer.ask({type: 'image', role: imageRoles[role], bytes: image.bytes.slice(0), name});
    if (answer.error) throw new Error(answer.error);
    inWorker[role] = image;
  }
}

// An image the server was given (on its command line), read from the server.
async function fetchGivenImage(role, entry) {
  const path = typeof entry === 'object' && entry !== null ? entry.file : entry;
  if (!served || !path || !path.startsWith('/')) return null;
  const bytes = await api('GET', '/api/file?path=' + encodeURIComponent(path) + '&frame=' + state.frame, null, 'bytes');
  state.images[role] = {name: fileNameOf(entry), bytes};
  if (/#+/.test(path)) state.images[role].frame = state.frame;
  return state.images[role];
}

function fileNameOf(entry) {
  const path = typeof entry === 'object' && entry !== null ? entry.file : entry;
  return path ? String(path).split(/[\\/]/).pop() : '';
}

// --- The scene --------------------------------------------------------------------------------------------

const isKeyed = (v) => Array.isArray(v) && v.length > 0 && typeof v[0] === 'object' && v[0] !== null &&
    !Array.isArray(v[0]) && 'frame' in v[0];

function comp() { return state.scene.composition || (state.scene.composition = {}); }
function compSize() { return [comp().width || 1920, comp().height || 1080]; }
function firstFrame() { return comp().startFrame || 0; }
function frameRate() {
  const r = comp().frameRate === undefined ? 30 : comp().frameRate;
  const [n, d] = String(r).split('/').map(Number);
  return n / (d || 1);
}
function frameCount() {
  const c = comp();
  if (c.durationFrames) return c.durationFrames;
  return Math.max(1, Math.round((c.duration === undefined ? 10 : c.duration) * frameRate()));
}
function lastFrame() { return firstFrame() + frameCount() - 1; }
function sceneText() { return JSON.stringify(state.scene); }

// The properties that may be keyed: the controls, and the camera's position, point of interest and zoom.
// Each is reached by a path into the scene.
function propertyOf(path) {
  let node = state.scene;
  for (let i = 0; i < path.length - 1; ++i) node = node && node[path[i]];
  return node ? node[path[path.length - 1]] : undefined;
}
function setProperty(scene, path, value) {
  let node = scene;
  for (let i = 0; i < path.length - 1; ++i) node = node[path[i]] || (node[path[i]] = {});
  if (value === undefined) delete node[path[path.length - 1]];
  else node[path[path.length - 1]] = value;
}

function newKey(frame, value) {
  const key = {frame, value};
  const kind = $('interpolation').value;
  if (kind === 'hold') key.out = 'hold';
  if (kind === 'ease') { key.in = 'ease'; key.out = 'ease'; }
  return key;
}

// The keys with one at `frame` set to `value` (an existing key keeps its interpolation).
function withKey(keys, frame, value) {
  const next = keys.map((k) => Object.assign({}, k));
  const at = next.findIndex((k) => k.frame >= frame);
  if (at >= 0 && next[at].frame === frame) next[at].value = value;
  else if (at < 0) next.push(newKey(frame, value));
  else next.splice(at, 0, newKey(frame, value));
  return next;
}

// A value set at the current frame: a key there when the property is animated, else its still value.
function setValueAt(scene, path, value) {
  const current = propertyOf(path);
  setProperty(scene, path, isKeyed(current) ? withKey(current, state.frame, value) : value);
}

// --- Undo, redo and the autosave --------------------------------------------------------------------------

// Changes the scene; each change is one step of the undo history, and a drag is one change (`coalesce`).
function change(apply, coalesce) {
  const before = sceneText();
  const next = JSON.parse(before);
  apply(next);
  if (JSON.stringify(next) === before) return;
  if (!coalesce || !state.undoOpen) {
    state.undo.push(before);
    if (state.undo.length > 500) state.undo.shift();
    state.redo = [];
    state.undoOpen = !!coalesce;
  }
  state.scene = next;
  sceneChanged();
}

function sceneChanged() {
  $('undo').disabled = state.undo.length === 0;
  $('redo').disabled = state.redo.length === 0;
  refreshPanel();
  autosave();
  want();
}

function undo() {
  if (state.undo.length === 0) return;
  state.redo.push(sceneText());
  state.scene = JSON.parse(state.undo.pop());
  state.undoOpen = false;
  goToFrame(state.frame);
  sceneChanged();
}

function redo() {
  if (state.redo.length === 0) return;
  state.undo.push(sceneText());
  state.scene = JSON.parse(state.redo.pop());
  state.undoOpen = false;
  goToFrame(state.frame);
  sceneChanged();
}

// The scene in the browser's storage as it changes, the images in its database: a closed page, a stopped
// server or a crash loses nothing.
let autosaveTimer = null;
function autosave() {
  clearTimeout(autosaveTimer);
  autosaveTimer = setTimeout(() => {
    try {
      localStorage.setItem('stratova.scene', sceneText());
      localStorage.setItem('stratova.savedAt', new Date().toISOString());
    } catch (e) { /* storage full or refused: the page goes on */ }
  }, 300);
}

function imageStore(mode, work) {
  return new Promise((resolve) => {
    const open = indexedDB.open('stratova', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('images');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const request = work(open.result.transaction('images', mode).objectStore('images'));
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
    };
  });
}
const keepImage = (role, image) => imageStore('readwrite', (s) => s.put({name: image.name, bytes: image.bytes}, role));
const keptImage = (role) => imageStore('readonly', (s) => s.get(role));

// --- Frames -------------------------------------------------------------------------------------------------

function scale() { return parseInt($('scale').value, 10) || 1; }

// While a value is dragged the frame is rendered at a lower resolution, as low as keeps it near 25 frames a
// second; once the drag ends it is rendered again at the resolution chosen.
function dragScale() {
  const ms = state.fullFrameMs || 0;
  return scale() * Math.max(1, Math.min(8, Math.ceil(Math.sqrt(ms / 40))));
}

function want() {
  const wanted = {scene: sceneText(), frame: state.frame, downsample: state.dragging && !state.still ? dragScale() : scale(),
    asked: performance.now()};
  // The frame on screen (or on its way) is already this one.
  const same = (w) => w && w.scene === wanted.scene && w.frame === wanted.frame && w.downsample === wanted.downsample;
  if (same(state.inFlight) || (!state.busy && same(state.shownRequest))) {
    state.wanted = null;  // what was queued is older than what is asked for now
    return;
  }
  state.wanted = wanted;
  pump();
}

// A drag that holds still for a moment gets its full frame then, before the button is released.
let stillTimer = null;
function draggedTo() {
  state.still = false;
  clearTimeout(stillTimer);
  stillTimer = setTimeout(() => {
    if (!state.dragging) return;
    state.still = true;
    want();
  }, 120);
}

async function pump() {
  if (state.busy) return;
  state.busy = true;
  try {
    while (state.wanted) {
      const w = state.wanted;
      state.wanted = null;
      state.inFlight = w;
      try {
        await provideImages(JSON.parse(w.scene));
        await sourceFrame(w);
        const answer = await renderer.ask({type: 'render', scene: w.scene, frame: w.frame, downsample: w.downsample});
        if (answer.error) {
          showError(answer.error);
          if (answer.refused === 'scene') refuse();
          continue;
        }
        if (w.downsample === scale()) state.fullFrameMs = answer.ms;
        show(answer, w);
        state.shownRequest = w;
        showError(null);
      } catch (e) {
        showError(e);
      }
    }
  } finally {
    state.busy = false;
    state.inFlight = null;
  }
}

// A numbered source given to the server shows its frame's file.
async function sourceFrame(w) {
  const image = state.images.source;
  if (!image || image.frame === undefined || image.frame === w.frame) return;
  const path = state.scene.source.file || state.scene.source;
  image.bytes = await api('GET', '/api/file?path=' + encodeURIComponent(path) + '&frame=' + w.frame, null, 'bytes');
  image.frame = w.frame;
  const answer = await renderer.ask({type: 'image', role: 0, bytes: image.bytes.slice(0), name: image.name});
  if (answer.error) throw new Error(answer.error);
}

// A scene the renderer refused goes back to the last one it took; the fields show its values again.
function refuse() {
  if (state.undo.length > 0) {
    state.scene = JSON.parse(state.undo.pop());
    state.undoOpen = false;
    $('undo').disabled = state.undo.length === 0;
    autosave();
  }
  refreshPanel();
}

function show(answer, w) {
  const canvas = $('frame');
  const [cw, ch] = compSize();
  if (canvas.width !== answer.width || canvas.height !== answer.height) {
    canvas.width = answer.width;
    canvas.height = answer.height;
  }
  fitView();
  const rgba = new Uint8ClampedArray(answer.rgba);
  state.shown = {width: answer.width, height: answer.height, rgba, downsample: w.downsample, frame: w.frame};
  let screen = rgba;
  if (state.scene.alpha === 'premultiplied') {
    screen = new Uint8ClampedArray(rgba);
    for (let i = 0; i < screen.length; i += 4) {
      const a = screen[i + 3];
      if (a > 0 && a < 255) for (let c = 0; c < 3; ++c) screen[i + c] = Math.round(screen[i + c] * 255 / a);
    }
  }
  canvas.getContext('2d').putImageData(new ImageData(screen, answer.width, answer.height), 0, 0);
  state.values = answer.values;
  state.framesShown++;
  state.shownAt = performance.now();
  state.lastFrameMs = state.shownAt - w.asked;
  $('status').textContent = 'frame ' + w.frame + ', ' + answer.width + ' x ' + answer.height +
      (w.downsample > 1 ? ' (1/' + w.downsample + ')' : '') + ', rendered in ' + Math.round(answer.ms) + ' ms on ' +
      state.threads + (state.threads === 1 ? ' thread' : ' threads');
  showValues();
}

// The frame as large as the view allows, in the composition's shape at every resolution.
function fitView() {
  const box = $('frame-box'), back = $('frame-back');
  const [cw, ch] = compSize();
  const scale = Math.min(box.clientWidth / cw, box.clientHeight / ch);
  back.style.width = Math.max(1, Math.floor(cw * scale)) + 'px';
  back.style.height = Math.max(1, Math.floor(ch * scale)) + 'px';
}

// --- The values on screen ---------------------------------------------------------------------------------

// A number as the fields show it: to the control's decimals (at least three for what is not whole), without
// trailing zeros.
function shownNumber(v, decimals) {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '';
  const places = Math.max(decimals === undefined ? 3 : decimals, Number.isInteger(v) ? 0 : 3);
  return String(Number(v.toFixed(Math.min(places, 6))));
}

// Every field shows the value the frame on screen was rendered with, except one being typed into.
function showValues() {
  const values = state.values;
  if (!values) return;
  for (const field of document.querySelectorAll('[data-control]')) {
    const v = values.controls[field.dataset.control];
    if (v === undefined) continue;
    const c = controlNamed(field.dataset.control);
    if (field.type === 'checkbox') field.checked = v !== 0;
    else if (field.tagName === 'SELECT') field.value = c.choices[v - 1];
    else if (document.activeElement !== field || !field.dataset.typing) {
      field.value = shownNumber(v, c.type === 'angle' ? 1 : c.precision);
      field.dataset.exact = String(v);
      field.title = 'Rendered with ' + v;
    }
  }
  const camera = values.camera || defaultCamera();
  for (const field of document.querySelectorAll('[data-camera]')) {
    field.disabled = !values.camera || values.camera.matrix;
    if (document.activeElement === field && field.dataset.typing) continue;
    const [part, i] = field.dataset.camera.split(':');
    const v = i === undefined ? camera[part] : camera[part][Number(i)];
    field.value = shownNumber(v, 1);
    field.dataset.exact = String(v);
  }
  refreshKeys();
}

function controlNamed(name) { return state.controls.find((c) => c.name === name); }

// --- Controls -----------------------------------------------------------------------------------------------

// How a default is named in a tooltip.
function defaultName(c) {
  if (c.type === 'checkbox') return c.default ? 'on' : 'off';
  if (c.type === 'popup') return c.choices[c.default - 1];
  if (c.type === 'layer') return 'the effect\'s own layer';
  if (c.type === 'angle') return c.default + '°';
  return String(c.default) + (c.unit && c.unit.startsWith('percent') ? ' %' : '');
}

function tooltip(c) {
  return [c.what, c.unit && 'Unit: ' + c.unit, c.typical && 'Typical: ' + c.typical,
    c.min !== undefined && c.type === 'slider' && 'Range: ' + c.min + ' to ' + c.max,
    c.type !== 'button' && 'Default: ' + defaultName(c),
    (c.type === 'slider' || c.type === 'angle') && 'Drag the name to change the value (Shift: faster, Ctrl: finer)']
      .filter(Boolean).join('\n');
}

// The value a control is set to in the scene's own terms, from a number the host keeps.
function sceneValue(c, v) {
  if (c.type === 'checkbox') return v !== 0;
  if (c.type === 'popup') return c.choices[v - 1];
  return v;
}

function checkedNumber(c, text) {
  const v = Number(text);
  if (text.trim() === '' || !Number.isFinite(v)) throw new Error(c.name + ': \'' + text + '\' is not a number');
  if (v < c.min || v > c.max) throw new Error(c.name + ': ' + text + ' is out of range (' + c.min + ' to ' + c.max + ')');
  return v;
}

// A number typed into a field: refused (and the field restored) when out of range, else set at this frame.
function numberField(input, name, range, apply) {
  input.type = 'number';
  input.step = 'any';
  input.addEventListener('input', () => { input.dataset.typing = '1'; });
  input.addEventListener('change', () => {
    delete input.dataset.typing;
    try {
      apply(checkedNumber(Object.assign({name}, range), input.value));
    } catch (e) {
      showError(e);
      showValues();
    }
  });
  input.addEventListener('blur', () => { delete input.dataset.typing; showValues(); });
}

// Dragging a name sideways changes the value, as in the compositing application. The drag ends on any
// button's release, a cancelled pointer, the capture lost or the window left; the name's text is never
// selected.
function dragName(label, read, write, step) {
  label.addEventListener('pointerdown', (down) => {
    if (down.button !== 0) return;
    down.preventDefault();
    const start = read(), x0 = down.clientX;
    if (start === undefined) return;
    label.setPointerCapture(down.pointerId);
    state.dragging = true;
    state.undoOpen = false;
    const move = (e) => {
      if ((e.buttons & 1) === 0) return end();
      const factor = e.shiftKey ? 10 : e.ctrlKey || e.metaKey ? 0.1 : 1;
      draggedTo();
      write(start + Math.round((e.clientX - x0) * factor) * step, true);
    };
    const end = () => {
      label.removeEventListener('pointermove', move);
      for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) label.removeEventListener(type, end);
      window.removeEventListener('blur', end);
      if (label.hasPointerCapture(down.pointerId)) label.releasePointerCapture(down.pointerId);
      if (!state.dragging) return;
      state.dragging = false;
      state.undoOpen = false;
      want();
    };
    label.addEventListener('pointermove', move);
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) label.addEventListener(type, end);
    window.addEventListener('blur', end);
  });
  label.addEventListener('selectstart', (e) => e.preventDefault());
  label.addEventListener('dragstart', (e) => e.preventDefault());
}

function stopwatch(path, currentValue) {
  const b = document.createElement('button');
  b.className = 'stopwatch';
  b.dataset.path = JSON.stringify(path);
  b.textContent = '\u25F7';
  b.title = 'Animate: keys at frames (click again to stop animating, keeping the value shown)';
  b.addEventListener('click', () => {
    const keyed = isKeyed(propertyOf(path));
    const v = currentValue();
    if (v === undefined) return;
    change((s) => setProperty(s, path, keyed ? v : [newKey(state.frame, v)]));
    state.selected = JSON.stringify(path);
  });
  return b;
}

function keyDot(path, currentValue) {
  const b = document.createElement('button');
  b.className = 'keydot';
  b.dataset.path = JSON.stringify(path);
  b.textContent = '\u25C6';
  b.title = 'A key at this frame: click to add one, or to remove the one here';
  b.addEventListener('click', () => {
    const keys = propertyOf(path);
    if (!isKeyed(keys)) return;
    const here = keys.findIndex((k) => k.frame === state.frame);
    const v = currentValue();
    change((s) => {
      if (here < 0) return setProperty(s, path, withKey(keys, state.frame, v));
      const rest = keys.filter((k, i) => i !== here);
      setProperty(s, path, rest.length > 0 ? rest : v);
    });
    state.selected = JSON.stringify(path);
  });
  return b;
}

function controlRow(c) {
  const row = document.createElement('div');
  row.className = 'control';
  const path = ['controls', c.name];
  const keyable = ['slider', 'angle', 'checkbox', 'popup'].includes(c.type);
  const renderedValue = () => state.values ? sceneValue(c, state.values.controls[c.name]) : undefined;
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = c.name + (c.type === 'angle' ? ' (°)' : c.unit && c.unit.startsWith('percent') ? ' (%)' : '');
  name.title = tooltip(c);
  name.dataset.path = JSON.stringify(path);
  name.addEventListener('click', () => { state.selected = name.dataset.path; refreshKeys(); });
  if (keyable) row.append(stopwatch(path, renderedValue), keyDot(path, renderedValue));
  else row.append(document.createElement('span'), document.createElement('span'));
  row.append(name);
  const set = (v, coalesce) => change((s) => setValueAt(s, path, v), coalesce);
  if (c.type === 'slider' || c.type === 'angle') {
    const input = document.createElement('input');
    input.dataset.control = c.name;
    input.title = tooltip(c);
    const range = c.type === 'angle' ? {min: c.min, max: c.max} : {min: c.min, max: c.max};
    numberField(input, c.name, range, (v) => set(v));
    const step = c.type === 'angle' ? 0.1 : ((c.sliderMax - c.sliderMin) > 500 ? 1 : 0.1);
    dragName(name, () => (state.values ? state.values.controls[c.name] : undefined), (v, coalesce) => {
      const decimals = c.type === 'angle' ? 1 : Math.max(0, c.precision ?? 1);
      set(Number(Math.min(c.max, Math.max(c.min, v)).toFixed(decimals)), coalesce);
    }, step);
    row.append(input);
  } else if (c.type === 'checkbox') {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.dataset.control = c.name;
    box.title = tooltip(c);
    box.addEventListener('change', () => set(box.checked));
    row.append(box);
    row.classList.add('plain');
  } else if (c.type === 'popup') {
    const select = document.createElement('select');
    select.dataset.control = c.name;
    select.title = tooltip(c);
    c.choices.forEach((choice) => select.append(new Option(choice, choice)));
    select.addEventListener('change', () => set(select.value));
    row.append(select);
    row.classList.add('plain');
  } else if (c.type === 'layer') {
    const note = document.createElement('span');
    note.id = 'source-name';
    row.append(note);
    row.classList.add('plain');
  } else {
    const note = document.createElement('span');
    note.textContent = 'a button of the compositing application (not in scenes)';
    note.className = 'hint';
    row.append(note);
    row.classList.add('plain');
  }
  return row;
}

function buildControls() {
  const box = $('controls');
  box.textContent = '';
  let group = null, fieldset = null;
  for (const c of state.controls) {
    if (fieldset === null || c.group !== group) {
      group = c.group;
      fieldset = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = group || 'Effect';
      fieldset.append(legend);
      box.append(fieldset);
    }
    fieldset.append(controlRow(c));
  }
}

// --- Camera -------------------------------------------------------------------------------------------------

function defaultCamera() {
  const [w, h] = compSize();
  const zoom = w * 25 / 18, pointOfInterest = [w / 2, h / 2, 0];
  return {zoom, pointOfInterest, position: [w / 2, h / 2, -zoom]};
}

// The camera's values at this frame, as the frame on screen was rendered with them.
function cameraNow() {
  return state.values && state.values.camera ? state.values.camera : defaultCamera();
}

function buildCameraFields() {
  const box = $('camera-fields');
  box.textContent = '';
  const rows = [['Position', 'position', 3], ['Point of Interest', 'pointOfInterest', 3], ['Zoom', 'zoom', 1]];
  for (const [label, part, count] of rows) {
    const row = document.createElement('div');
    row.className = 'control';
    const path = ['camera', part];
    const current = () => (state.scene.camera ? cameraNow()[part] : undefined);
    row.append(stopwatch(path, current), keyDot(path, current));
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = label;
    name.dataset.path = JSON.stringify(path);
    name.title = part === 'zoom' ? 'The camera\'s zoom in pixels (its distance for a 1:1 view). Default: the ' +
        'composition\'s width x 25/18' : part === 'position' ? 'Where the camera is, in composition pixels. ' +
        'Default: in front of the point of interest by the zoom' : 'What the camera looks at. Default: the ' +
        'composition\'s centre, at z = 0';
    name.addEventListener('click', () => { state.selected = name.dataset.path; refreshKeys(); });
    row.append(name);
    for (let i = 0; i < count; ++i) {
      const input = document.createElement('input');
      input.dataset.camera = count === 1 ? part : part + ':' + i;
      numberField(input, label, part === 'zoom' ? {min: 0.001, max: 1e7} : {min: -1e7, max: 1e7}, (v) => {
        if (!state.scene.camera) return showError(new Error('turn the camera on first'));
        const value = count === 1 ? v : cameraNow()[part].map((x, j) => (j === i ? v : x));
        change((s) => setValueAt(s, path, value));
      });
      row.append(input);
    }
    box.append(row);
  }
}

function setCameraPosition(position, coalesce) {
  change((s) => setValueAt(s, ['camera', 'position'], position.map((v) => Math.round(v * 1000) / 1000)), coalesce);
}

function orbit(start, dx, dy) {
  const {pointOfInterest: poi, position} = start;
  const d = position.map((p, i) => p - poi[i]);
  const r = Math.hypot(...d);
  const yaw = Math.atan2(d[0], -d[2]) + dx * 0.01;
  const pitch = Math.max(-1.5, Math.min(1.5, Math.asin(Math.max(-1, Math.min(1, d[1] / r))) + dy * 0.01));
  return [poi[0] + r * Math.cos(pitch) * Math.sin(yaw), poi[1] + r * Math.sin(pitch),
    poi[2] - r * Math.cos(pitch) * Math.cos(yaw)];
}

function setUpCamera() {
  const box = $('frame-box');
  box.addEventListener('pointerdown', (down) => {
    if (!state.scene.camera || state.scene.camera.matrix || down.button !== 0) return;
    down.preventDefault();
    const start = JSON.parse(JSON.stringify(cameraNow()));
    box.setPointerCapture(down.pointerId);
    state.dragging = true;
    state.undoOpen = false;
    const move = (e) => {
      if ((e.buttons & 1) === 0) return end();
      draggedTo();
      setCameraPosition(orbit(start, e.clientX - down.clientX, e.clientY - down.clientY), true);
    };
    const end = () => {
      box.removeEventListener('pointermove', move);
      for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) box.removeEventListener(type, end);
      window.removeEventListener('blur', end);
      if (!state.dragging) return;
      state.dragging = false;
      state.undoOpen = false;
      want();
    };
    box.addEventListener('pointermove', move);
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) box.addEventListener(type, end);
    window.addEventListener('blur', end);
  });
  box.addEventListener('wheel', (e) => {
    if (!state.scene.camera || state.scene.camera.matrix) return;
    e.preventDefault();
    const {pointOfInterest: poi, position} = cameraNow();
    const d = position.map((p, i) => p - poi[i]);
    const r = Math.hypot(...d), next = Math.max(10, r * Math.exp(e.deltaY * 0.001));
    setCameraPosition(d.map((v, i) => poi[i] + v * next / r));
  }, {passive: false});
  $('camera-on').addEventListener('change', () => change((s) => {
    if ($('camera-on').checked) s.camera = defaultCamera();
    else delete s.camera;
  }));
  $('camera-reset').addEventListener('click', () => change((s) => { s.camera = defaultCamera(); }));
}

// --- Keys and the timeline ----------------------------------------------------------------------------------

// Every keyed property's path and keys.
function keyedProperties() {
  const found = [];
  for (const [name, v] of Object.entries(state.scene.controls || {}))
    if (isKeyed(v)) found.push({path: ['controls', name], keys: v});
  for (const part of ['position', 'pointOfInterest', 'zoom'])
    if (state.scene.camera && isKeyed(state.scene.camera[part])) found.push({path: ['camera', part], keys: state.scene.camera[part]});
  return found;
}

function refreshKeys() {
  const properties = keyedProperties();
  const keyedPaths = new Set(properties.map((p) => JSON.stringify(p.path)));
  for (const b of document.querySelectorAll('.stopwatch')) b.classList.toggle('on', keyedPaths.has(b.dataset.path));
  for (const b of document.querySelectorAll('.keydot')) {
    const keys = propertyOf(JSON.parse(b.dataset.path));
    b.disabled = !isKeyed(keys);
    b.classList.toggle('at', isKeyed(keys) && keys.some((k) => k.frame === state.frame));
  }
  for (const n of document.querySelectorAll('.name')) n.classList.toggle('selected', n.dataset.path === state.selected);
  // Markers: every key, the selected property's brighter.
  const markers = $('key-markers');
  markers.textContent = '';
  const span = Math.max(1, lastFrame() - firstFrame());
  const placed = new Map();
  for (const p of properties) {
    const selected = JSON.stringify(p.path) === state.selected;
    for (const k of p.keys) {
      if (k.frame < firstFrame() || k.frame > lastFrame()) continue;
      const marker = placed.get(k.frame) || document.createElement('span');
      marker.textContent = '\u25C6';
      marker.style.left = (100 * (k.frame - firstFrame()) / span) + '%';
      marker.title = 'frame ' + k.frame;
      if (selected) marker.classList.add('selected');
      placed.set(k.frame, marker);
      markers.append(marker);
    }
  }
  refreshKeyEditor();
}

function keyFrames(onlySelected) {
  const frames = new Set();
  for (const p of keyedProperties())
    if (!onlySelected || JSON.stringify(p.path) === state.selected) for (const k of p.keys) frames.add(k.frame);
  return [...frames].sort((a, b) => a - b);
}

function goToKey(direction) {
  const frames = keyFrames(false);
  const next = direction > 0 ? frames.find((f) => f > state.frame) : frames.reverse().find((f) => f < state.frame);
  if (next !== undefined) goToFrame(next);
}

// The key editor: how the selected property's key at this frame is arrived at and left.
const sideKinds = [['linear', 'linear'], ['ease', 'Easy Ease'], ['custom', 'speed and influence'], ['hold', 'hold']];
function sideOf(side) {
  if (side === undefined || side === 'linear') return {kind: 'linear'};
  if (side === 'hold' || side === 'ease') return {kind: side};
  return {kind: 'custom', speed: side.speed, influence: side.influence};
}

function refreshKeyEditor() {
  const editor = $('key-editor');
  const path = state.selected ? JSON.parse(state.selected) : null;
  const keys = path ? propertyOf(path) : null;
  const at = isKeyed(keys) ? keys.findIndex((k) => k.frame === state.frame) : -1;
  editor.hidden = at < 0;
  if (at < 0) return;
  $('key-title').textContent = path[path.length - 1] + ', key at frame ' + state.frame + ':';
  for (const which of ['in', 'out']) {
    const side = sideOf(keys[at][which]);
    const select = $('key-' + which);
    select.disabled = which === 'in' && at === 0;
    select.value = side.kind;
    for (const part of ['speed', 'influence']) {
      const input = $('key-' + which + '-' + part);
      input.disabled = side.kind !== 'custom';
      if (document.activeElement !== input) input.value = side.kind === 'custom' ? side[part] : '';
    }
  }
}

function setUpKeyEditor() {
  for (const which of ['in', 'out']) {
    const select = $('key-' + which);
    for (const [value, label] of sideKinds) if (!(which === 'in' && value === 'hold')) select.append(new Option(label, value));
    const apply = () => {
      const path = JSON.parse(state.selected);
      const kind = select.value;
      let side = kind;
      if (kind === 'custom') {
        const speed = Number($('key-' + which + '-speed').value || 0);
        const influence = Number($('key-' + which + '-influence').value || 33.333);
        if (!Number.isFinite(speed) || !(influence >= 0.1 && influence <= 100)) {
          showError(new Error('a key\'s influence is 0.1 to 100 per cent, its speed a number'));
          return refreshKeyEditor();
        }
        side = {speed, influence};
      }
      change((s) => {
        const keys = propertyOf(path).map((k) => Object.assign({}, k));
        const key = keys.find((k) => k.frame === state.frame);
        if (side === 'linear') delete key[which];
        else key[which] = side;
        setProperty(s, path, keys);
      });
    };
    select.addEventListener('change', apply);
    for (const part of ['speed', 'influence']) $('key-' + which + '-' + part).addEventListener('change', apply);
  }
}

// --- Composition, timeline, files -----------------------------------------------------------------------------

function refreshPanel() {
  const [w, h] = compSize();
  $('comp-width').value = w;
  $('comp-height').value = h;
  $('frame-rate').value = comp().frameRate === undefined ? 30 : comp().frameRate;
  $('duration-frames').value = frameCount();
  $('camera-on').checked = !!state.scene.camera;
  $('camera-reset').disabled = !state.scene.camera;
  const scrub = $('scrub');
  scrub.min = firstFrame();
  scrub.max = lastFrame();
  scrub.value = state.frame;
  $('frame-number').value = state.frame;
  const source = $('source-name');
  if (source) source.textContent = fileNameOf(state.scene.source) || 'none: open one with Source…';
  showValues();
  refreshKeys();
}

function goToFrame(f) {
  state.frame = Math.max(firstFrame(), Math.min(lastFrame(), Number.isFinite(f) ? f : firstFrame()));
  $('scrub').value = state.frame;
  $('frame-number').value = state.frame;
  refreshKeys();
  want();
}

function renderCommand() {
  return 'stratova render --scene stratova-scene.json --frames ' + state.frame +
      (scale() > 1 ? ' --downsample ' + scale() : '') + ' -o frame.png';
}

function download(text, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type: 'application/json'}));
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

async function openImage(role, file) {
  const image = {name: file.name, bytes: await file.arrayBuffer()};
  const answer = await renderer.ask({type: 'image', role: imageRoles[role], bytes: image.bytes.slice(0), name: file.name});
  if (answer.error) throw new Error(answer.error);
  state.images[role] = image;
  inWorker[role] = image;
  keepImage(role, image);
}

async function openFiles(files) {
  const scenes = files.filter((f) => /\.json$/i.test(f.name));
  const images = files.filter((f) => !/\.json$/i.test(f.name));
  let scene = null;
  if (scenes.length > 0) scene = JSON.parse(await scenes[0].text());
  for (const file of images) {
    const role = scene && fileNameOf(scene.input) === file.name ? 'input' : 'source';
    await openImage(role, file);
  }
  if (scene) {
    change((s) => { for (const k of Object.keys(s)) delete s[k]; Object.assign(s, scene); });
    goToFrame(firstFrame());
  } else if (images.length > 0) {
    change((s) => { s.source = images[images.length - 1].name; });
  }
}

function setUpPanel() {
  const compField = (id, apply) => $(id).addEventListener('change', () => {
    try {
      const value = $(id).value;
      change((s) => apply(s.composition || (s.composition = {}), value));
      goToFrame(state.frame);
    } catch (e) {
      showError(e);
      refreshPanel();
    }
  });
  const whole = (text, what) => {
    const v = Number(text);
    if (!Number.isInteger(v) || v < 1 || v > 30000) throw new Error(what + ' must be a whole number from 1 to 30000');
    return v;
  };
  compField('comp-width', (c, v) => { c.width = whole(v, 'the width'); });
  compField('comp-height', (c, v) => { c.height = whole(v, 'the height'); });
  compField('frame-rate', (c, v) => { c.frameRate = /\//.test(v) ? v : Number(v); });
  compField('duration-frames', (c, v) => { delete c.duration; c.durationFrames = whole(v, 'the length in frames'); });
  $('scale').addEventListener('change', want);
  $('scrub').addEventListener('input', () => goToFrame(parseInt($('scrub').value, 10)));
  $('frame-number').addEventListener('change', () => goToFrame(parseInt($('frame-number').value, 10)));
  $('play').addEventListener('click', togglePlay);
  $('prev-key').addEventListener('click', () => goToKey(-1));
  $('next-key').addEventListener('click', () => goToKey(1));
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  $('open').addEventListener('click', () => $('open-files').click());
  $('open-files').addEventListener('change', async () => {
    try { await openFiles([...$('open-files').files]); } catch (e) { showError(e); }
    $('open-files').value = '';
  });
  $('open-source').addEventListener('click', () => $('source-file').click());
  $('source-file').addEventListener('change', async () => {
    const file = $('source-file').files[0];
    $('source-file').value = '';
    if (!file) return;
    try {
      await openImage('source', file);
      change((s) => { s.source = typeof s.source === 'object' && s.source ? Object.assign(s.source, {file: file.name}) : file.name; });
    } catch (e) { showError(e); }
  });
  $('save').addEventListener('click', () => download(JSON.stringify(state.scene, null, 2) + '\n', 'stratova-scene.json'));
  $('copy-command').addEventListener('click', async () => {
    try { await navigator.clipboard.writeText(renderCommand()); } catch (e) { showError(new Error(renderCommand())); }
  });
  const background = () => {
    const box = $('frame-box');
    const colour = $('background').value === 'color';
    box.classList.toggle('checker', !colour);
    $('background-color').hidden = !colour;
    $('frame-back').style.backgroundColor = colour ? $('background-color').value : '';
    localStorage.setItem('stratova.background', $('background').value + ' ' + $('background-color').value);
  };
  const [kind, colour] = (localStorage.getItem('stratova.background') || 'checker #303030').split(' ');
  $('background').value = kind;
  $('background-color').value = colour;
  $('background').addEventListener('change', background);
  $('background-color').addEventListener('input', background);
  background();
}

// --- Playing and the keyboard -----------------------------------------------------------------------------

function togglePlay() {
  state.playing = !state.playing;
  $('play').textContent = state.playing ? 'Stop' : 'Play';
  if (!state.playing) return;
  let due = performance.now();
  const step = () => {
    if (!state.playing) return;
    if (state.busy || state.wanted) return setTimeout(step, 4);
    const now = performance.now();
    if (now < due) return setTimeout(step, due - now);
    due = Math.max(due + 1000 / frameRate(), now);
    goToFrame(state.frame >= lastFrame() ? firstFrame() : state.frame + 1);
    setTimeout(step, 4);
  };
  step();
}

// Whether a key pressed goes to a field being typed into (or a list being chosen from) rather than to the
// page's shortcuts.
function typingIn(target, forUndo) {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLSelectElement) return !forUndo;
  return target instanceof HTMLInputElement && !['checkbox', 'range', 'button', 'color'].includes(target.type);
}

function setUpKeyboard() {
  document.addEventListener('keyup', (e) => {
    if (e.key === ' ' && !typingIn(e.target, false)) e.preventDefault();  // a focused button is not pressed too
  });
  document.addEventListener('keydown', (e) => {
    const typing = typingIn(e.target, false);
    const mod = e.ctrlKey || e.metaKey;
    if (mod && (e.key === 'z' || e.key === 'Z')) {
      if (typingIn(e.target, true)) return;
      e.preventDefault();
      return e.shiftKey ? redo() : undo();
    }
    if (mod && e.key === 'y' && !typingIn(e.target, true)) { e.preventDefault(); return redo(); }
    if (typing || mod || e.altKey) return;
    const moves = {ArrowLeft: -1, ArrowRight: 1, PageUp: -10, PageDown: 10};
    if (e.key === ' ') { e.preventDefault(); togglePlay(); }
    else if (e.key in moves) { e.preventDefault(); goToFrame(state.frame + moves[e.key] * (e.shiftKey ? 10 : 1)); }
    else if (e.key === 'Home') { e.preventDefault(); goToFrame(firstFrame()); }
    else if (e.key === 'End') { e.preventDefault(); goToFrame(lastFrame()); }
    else if (e.key === 'j' || e.key === 'J') goToKey(-1);
    else if (e.key === 'k' || e.key === 'K') goToKey(1);
  });
}

// --- Rendering through stratova ----------------------------------------------------------------------------

function setUpRenderDialog() {
  $('render').hidden = !served;
  if (!served) return;
  const dialog = $('render-dialog');
  $('render').addEventListener('click', () => {
    $('render-frames').value = firstFrame() + '-' + lastFrame();
    dialog.showModal();
  });
  $('render-start').addEventListener('click', async (e) => {
    e.preventDefault();
    const status = $('render-status'), progress = $('render-progress');
    try {
      status.textContent = 'Sending the scene…';
      for (const role of ['source', 'input']) {
        const image = state.images[role];
        if (!image || !fileNameOf(state.scene[role]) || String(state.scene[role].file || state.scene[role]).startsWith('/')) continue;
        await api('POST', '/api/source?name=' + encodeURIComponent(image.name), image.bytes);
      }
      await api('PUT', '/api/scene', sceneText());
      await api('POST', '/api/render?output=' + encodeURIComponent($('render-output').value) + '&frames=' +
          encodeURIComponent($('render-frames').value), '');
      progress.hidden = false;
      for (;;) {
        const p = await api('GET', '/api/render');
        progress.max = Math.max(1, p.frames);
        progress.value = p.done;
        status.textContent = p.state === 'rendering' ? 'Rendering: ' + p.done + ' of ' + p.frames + ' frames'
          : p.state === 'done' ? 'Written: ' + p.output : 'Failed: ' + p.error;
        if (p.state !== 'rendering') break;
        await new Promise((r) => setTimeout(r, 250));
      }
    } catch (error) {
      status.textContent = 'Failed: ' + error.message;
    }
  });
}

// --- Starting ---------------------------------------------------------------------------------------------------

function offerRestore(saved) {
  const at = localStorage.getItem('stratova.savedAt');
  $('restore').querySelector('span').textContent = 'Work autosaved in this browser' +
      (at ? ' at ' + new Date(at).toLocaleString() : '') + ' differs from this scene.';
  $('restore').hidden = false;
  $('restore-yes').onclick = async () => {
    $('restore').hidden = true;
    await restoreImages();
    change((s) => { for (const k of Object.keys(s)) delete s[k]; Object.assign(s, JSON.parse(saved)); });
    goToFrame(firstFrame());
  };
  $('restore-no').onclick = () => { $('restore').hidden = true; };
}

async function restoreImages() {
  for (const role of ['source', 'input']) {
    const kept = await keptImage(role);
    if (kept) state.images[role] = kept;
  }
}

async function start() {
  try {
    let described, scene;
    if (served) {
      described = await api('GET', '/api/controls', null, 'text');
      scene = await api('GET', '/api/scene');
    } else {
      described = await (await fetch('controls.json')).text();
      scene = {};
    }
    state.controls = JSON.parse(described).controls;
    const started = await renderer.start(described);
    if (started.error) throw new Error(started.error);
    state.threads = started.threads;
    const saved = localStorage.getItem('stratova.scene');
    if (!served && saved) {
      await restoreImages();
      scene = JSON.parse(saved);
    }
    state.scene = scene;
    state.frame = firstFrame();
    buildControls();
    buildCameraFields();
    setUpPanel();
    setUpCamera();
    setUpKeyEditor();
    setUpKeyboard();
    setUpRenderDialog();
    new ResizeObserver(fitView).observe($('frame-box'));
    refreshPanel();
    if (served && saved && saved !== sceneText()) offerRestore(saved);
    want();
  } catch (e) {
    showError(e);
  }
}

start();
