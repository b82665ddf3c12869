// The preview page: edits a scene (in the scene file's own format) and shows its frames, rendered by the
// server through the module. Every request carries the session's token.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
const state = {
  controls: [],       // as /api/controls describes them
  scene: null,        // the scene file's object
  frame: 0,           // composition frame shown
  sceneDirty: false,  // the scene has changed since it was sent
  frameDirty: false,  // a frame is wanted
  busy: false,
  changeAt: null,     // when the oldest change not yet on screen was made
  lastFrameMs: null,  // time from a change to its frame on screen
  framesShown: 0,
  playing: false,
};
window.stratovaPreview = state;

async function api(method, path, body, asText) {
  const response = await fetch(path, {method, body, headers: {'X-Stratova-Token': token}});
  if (response.status === 409) return null;  // a newer frame was asked for meanwhile
  if (!response.ok) {
    let message = response.status + ' ' + response.statusText;
    try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
    throw new Error(message);
  }
  if (asText === 'blob') return response.blob();
  return asText ? response.text() : response.json();
}

function showError(error) {
  const box = $('error');
  box.textContent = error ? String(error.message || error) : '';
  box.hidden = !error;
}

// --- Values that may be keyed: a plain value or [{frame, value, in, out}] -----------------------------

const isKeyed = (v) => Array.isArray(v) && v.length > 0 && typeof v[0] === 'object' && v[0] !== null &&
    !Array.isArray(v[0]) && 'frame' in v[0];

// The value shown at a frame: a keyed value holds its previous key (or the first), and between keys of
// numbers follows the Easy Ease's smooth step when both sides ease, else a straight line (a custom speed
// is shown as a line; the render follows each key's interpolation exactly).
function valueAt(v, frame) {
  if (!isKeyed(v)) return v;
  let before = v[0], after = null;
  for (const k of v) {
    if (k.frame <= frame) before = k;
    else if (!after) after = k;
  }
  if (!after || before.frame > frame || before.out === 'hold') return before.value;
  let u = (frame - before.frame) / (after.frame - before.frame);
  if (before.out === 'ease' && after.in === 'ease') u = u * u * (3 - 2 * u);
  const mix = (a, b) => typeof a === 'number' && typeof b === 'number' ? a + (b - a) * u : a;
  return Array.isArray(before.value) ? before.value.map((x, i) => mix(x, after.value[i])) :
                                       mix(before.value, after.value);
}

// Sets the value at the current frame: a keyed value gets (or changes) its key there.
function setValue(v, value) {
  if (!isKeyed(v)) return value;
  return putKey(v, value);
}

function putKey(v, value) {
  const keys = isKeyed(v) ? v.slice() : [];
  const interpolation = $('interpolation').value;
  const key = {frame: state.frame, value};
  if (interpolation === 'hold') key.out = 'hold';
  if (interpolation === 'ease') { key.in = 'ease'; key.out = 'ease'; }
  const at = keys.findIndex((k) => k.frame >= state.frame);
  if (at < 0) keys.push(key);
  else if (keys[at].frame === state.frame) keys[at] = key;
  else keys.splice(at, 0, key);
  if (keys.length > 0 && keys[0].in) delete keys[0].in;
  return keys;
}

// --- The scene and its frames --------------------------------------------------------------------------

function comp() { return state.scene.composition; }
function frameCount() {
  const c = comp();
  if (c.durationFrames) return c.durationFrames;
  const [n, d] = String(c.frameRate).split('/').map(Number);
  return Math.max(1, Math.round(c.duration * n / (d || 1)));
}

function changed() {
  state.sceneDirty = true;
  wantFrame();
  refreshCommand();
}

function wantFrame() {
  state.frameDirty = true;
  if (state.changeAt === null) state.changeAt = performance.now();
  pump();
}

// One request at a time from this page: the newest scene, then the newest frame; changes made meanwhile
// are sent together once the request in flight is answered.
async function pump() {
  if (state.busy) return;
  state.busy = true;
  try {
    while (state.sceneDirty || state.frameDirty) {
      const started = state.changeAt;
      state.changeAt = null;
      try {
        if (state.sceneDirty) {
          state.sceneDirty = false;
          try {
            state.scene = await api('PUT', '/api/scene', JSON.stringify(state.scene));
          } catch (error) {
            // The server kept the scene it had (a size too large for the memory limit, say): the page
            // shows that scene again, and the reason stays on screen.
            state.scene = await api('GET', '/api/scene');
            state.frameDirty = false;
            refreshPanel();
            throw error;
          }
        }
        state.frameDirty = false;
        const blob = await api('GET', '/api/frame?frame=' + state.frame + '&scale=' + scale(), null, 'blob');
        if (blob) await show(blob, started);
        showError(null);
      } catch (error) {
        showError(error);
      }
    }
  } finally {
    state.busy = false;
  }
}

function scale() { return Math.max(1, Math.min(64, parseInt($('scale').value, 10) || 1)); }

function show(blob, started) {
  return new Promise((resolve) => {
    const img = $('frame');
    const old = img.src;
    img.onload = img.onerror = () => {
      if (old) URL.revokeObjectURL(old);
      if (started !== null) state.lastFrameMs = performance.now() - started;
      state.framesShown++;
      $('status').textContent = 'frame ' + state.frame + ' (' + img.naturalWidth + ' x ' + img.naturalHeight +
          ')' + (state.lastFrameMs !== null ? ', on screen ' + Math.round(state.lastFrameMs) + ' ms after the change' : '');
      resolve();
    };
    state.frameBlob = blob;
    img.src = URL.createObjectURL(blob);
  });
}

// --- Controls --------------------------------------------------------------------------------------------

function controlValue(c) {
  const v = state.scene.controls[c.name];
  return v === undefined ? c.default : valueAt(v, state.frame);
}

function setControl(c, value) {
  const v = state.scene.controls[c.name];
  state.scene.controls[c.name] = v === undefined ? value : setValue(v, value);
  changed();
}

function stopwatch(isOn, onClick) {
  const b = document.createElement('button');
  b.className = 'stopwatch' + (isOn ? ' keyed' : '');
  b.textContent = isOn ? '\u25c6' : '\u25c7';  // a keyframe's diamond, filled when keyed
  b.title = 'set a key at the current frame (shift-click: remove the animation)';
  b.addEventListener('click', onClick);
  return b;
}

// A number typed, or dragged sideways on its name as in the compositing application.
function numberField(c, row, nameLabel) {
  const input = document.createElement('input');
  input.type = 'number';
  input.step = 'any';
  input.value = controlValue(c);
  input.dataset.control = c.name;
  input.addEventListener('change', () => {
    const v = Number(input.value);
    if (input.value === '' || !Number.isFinite(v)) return showError(new Error(c.name + ': not a number'));
    if (v < c.min || v > c.max)
      return showError(new Error(c.name + ': ' + v + ' is out of range (' + c.min + ' to ' + c.max + ')'));
    setControl(c, v);
  });
  nameLabel.addEventListener('pointerdown', (down) => {
    const start = Number(input.value), x0 = down.clientX;
    const span = (c.sliderMax ?? 360) - (c.sliderMin ?? 0);
    const perPixel = span / 300;
    nameLabel.setPointerCapture(down.pointerId);
    const move = (e) => {
      let v = start + (e.clientX - x0) * perPixel * (e.shiftKey ? 10 : 1);
      v = Math.min(c.max, Math.max(c.min, v));
      v = Number(v.toFixed(c.type === 'angle' ? 1 : Math.max(0, c.precision ?? 2)));
      input.value = v;
      setControl(c, v);
    };
    const up = () => {
      nameLabel.removeEventListener('pointermove', move);
      nameLabel.removeEventListener('pointerup', up);
    };
    nameLabel.addEventListener('pointermove', move);
    nameLabel.addEventListener('pointerup', up);
  });
  row.append(input);
}

function controlRow(c) {
  const row = document.createElement('div');
  row.className = 'control';
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = c.name + (c.type === 'angle' ? ' (°)' : '');
  name.title = [c.what, c.unit && 'Unit: ' + c.unit, c.typical && 'Typical: ' + c.typical,
    c.min !== undefined && 'Range: ' + c.min + ' to ' + c.max, 'Default: ' + c.default].filter(Boolean).join('\n');
  const keyable = ['slider', 'angle', 'checkbox', 'popup'].includes(c.type);
  if (keyable) {
    row.append(stopwatch(isKeyed(state.scene.controls[c.name]), (e) => {
      if (e.shiftKey) state.scene.controls[c.name] = controlValue(c);
      else state.scene.controls[c.name] = putKey(state.scene.controls[c.name], controlValue(c));
      changed();
      buildControls();
    }));
  } else {
    row.append(document.createElement('span'));
  }
  row.append(name);
  if (c.type === 'slider' || c.type === 'angle') numberField(c, row, name);
  else if (c.type === 'checkbox') {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = controlValue(c) === true || controlValue(c) === 'on';
    box.dataset.control = c.name;
    box.addEventListener('change', () => setControl(c, box.checked));
    row.append(box);
  } else if (c.type === 'popup') {
    const select = document.createElement('select');
    select.dataset.control = c.name;
    c.choices.forEach((choice, i) => select.append(new Option(choice, choice)));
    const v = controlValue(c);
    select.value = typeof v === 'number' ? c.choices[v - 1] : v;
    select.addEventListener('change', () => setControl(c, select.value));
    row.append(select);
  } else if (c.type === 'button') {
    const b = document.createElement('button');
    b.textContent = c.name;
    b.addEventListener('click', () => { $('null-expressions').hidden = !$('null-expressions').hidden; });
    row.append(b);
  } else {
    const note = document.createElement('span');
    note.textContent = state.scene.source ? 'the source' : 'none (upload a source)';
    row.append(note);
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

// --- Camera ----------------------------------------------------------------------------------------------

function cameraNow() {
  const c = comp();
  const cam = state.scene.camera || {};
  const zoom = cam.zoom !== undefined ? valueAt(cam.zoom, state.frame) : c.width * 25 / 18;
  const poi = cam.pointOfInterest !== undefined ? valueAt(cam.pointOfInterest, state.frame) :
                                                  [c.width / 2, c.height / 2, 0];
  const position = cam.position !== undefined ? valueAt(cam.position, state.frame) : [poi[0], poi[1], poi[2] - zoom];
  return {zoom, poi, position};
}

function setCamera(part, value) {
  const cam = state.scene.camera;
  cam[part] = cam[part] === undefined ? value : setValue(cam[part], value);
}

function orbit(dx, dy) {
  const {poi, position} = cameraNow();
  const d = position.map((p, i) => p - poi[i]);
  const r = Math.hypot(...d);
  let yaw = Math.atan2(d[0], -d[2]);
  let pitch = Math.asin(Math.max(-1, Math.min(1, d[1] / r)));
  yaw += dx * 0.01;
  pitch = Math.max(-1.5, Math.min(1.5, pitch + dy * 0.01));
  setCamera('position', [poi[0] + r * Math.cos(pitch) * Math.sin(yaw), poi[1] + r * Math.sin(pitch),
    poi[2] - r * Math.cos(pitch) * Math.cos(yaw)].map((v) => Math.round(v * 1000) / 1000));
}

function dolly(amount) {
  const {poi, position} = cameraNow();
  const d = position.map((p, i) => p - poi[i]);
  const r = Math.hypot(...d);
  const next = Math.max(10, r * Math.exp(amount * 0.001));
  setCamera('position', d.map((v, i) => Math.round((poi[i] + v * next / r) * 1000) / 1000));
}

function setUpCamera() {
  const frameBox = $('frame-box');
  frameBox.addEventListener('pointerdown', (down) => {
    if (!state.scene.camera) return;
    let x = down.clientX, y = down.clientY;
    frameBox.setPointerCapture(down.pointerId);
    const move = (e) => {
      orbit(e.clientX - x, e.clientY - y);
      x = e.clientX;
      y = e.clientY;
      changed();
    };
    const up = () => {
      frameBox.removeEventListener('pointermove', move);
      frameBox.removeEventListener('pointerup', up);
      refreshPanel();
    };
    frameBox.addEventListener('pointermove', move);
    frameBox.addEventListener('pointerup', up);
  });
  frameBox.addEventListener('wheel', (e) => {
    if (!state.scene.camera) return;
    e.preventDefault();
    dolly(e.deltaY);
    changed();
  }, {passive: false});
  $('camera-on').addEventListener('change', () => {
    if ($('camera-on').checked) {
      const {zoom, poi, position} = cameraNow();
      state.scene.camera = {position, pointOfInterest: poi, zoom};
    } else {
      delete state.scene.camera;
    }
    refreshPanel();
    changed();
  });
  $('camera-zoom').addEventListener('change', () => {
    const z = Number($('camera-zoom').value);
    if (!(z > 0)) return showError(new Error('the zoom must be a positive number of pixels'));
    if (!state.scene.camera) state.scene.camera = {};
    setCamera('zoom', z);
    changed();
  });
  $('camera-key').addEventListener('click', (e) => {
    if (!state.scene.camera) return showError(new Error('turn the camera on before setting its keys'));
    const {zoom, poi, position} = cameraNow();
    const cam = state.scene.camera;
    if (e.shiftKey) Object.assign(cam, {position, pointOfInterest: poi, zoom});
    else {
      cam.position = putKey(cam.position, position);
      cam.pointOfInterest = putKey(cam.pointOfInterest, poi);
      cam.zoom = putKey(cam.zoom, zoom);
    }
    refreshPanel();
    changed();
  });
}

// --- Composition, timeline, files -----------------------------------------------------------------------

function refreshPanel() {
  const c = comp();
  $('comp-width').value = c.width;
  $('comp-height').value = c.height;
  $('frame-rate').value = c.frameRate;
  $('duration-frames').value = frameCount();
  $('camera-on').checked = !!state.scene.camera;
  $('camera-zoom').value = Math.round(cameraNow().zoom * 1000) / 1000;
  const cameraKeyed = !!state.scene.camera && isKeyed(state.scene.camera.position);
  $('camera-key').classList.toggle('keyed', cameraKeyed);
  $('camera-key').textContent = cameraKeyed ? '\u25c6' : '\u25c7';
  const scrub = $('scrub');
  scrub.min = c.startFrame || 0;
  scrub.max = (c.startFrame || 0) + frameCount() - 1;
  scrub.value = state.frame;
  $('frame-number').value = state.frame;
  buildControls();
}

function goToFrame(f) {
  const first = comp().startFrame || 0;
  state.frame = Math.max(first, Math.min(first + frameCount() - 1, f));
  $('scrub').value = state.frame;
  $('frame-number').value = state.frame;
  buildControls();
  $('camera-zoom').value = Math.round(cameraNow().zoom * 1000) / 1000;
  wantFrame();
  refreshCommand();
}

function refreshCommand() {
  $('command').value = 'stratova render --scene stratova-scene.json --frames ' + state.frame +
      (scale() > 1 ? ' --downsample ' + scale() : '') + ' -o frame.png';
}

function setUpPanel() {
  const compField = (id, apply) => $(id).addEventListener('change', () => {
    try {
      apply($(id).value);
      changed();
      refreshPanel();
    } catch (e) { showError(e); }
  });
  compField('comp-width', (v) => { comp().width = parseInt(v, 10); });
  compField('comp-height', (v) => { comp().height = parseInt(v, 10); });
  compField('frame-rate', (v) => { comp().frameRate = /\//.test(v) ? v : Number(v); });
  compField('duration-frames', (v) => { delete comp().duration; comp().durationFrames = parseInt(v, 10); });
  $('scale').addEventListener('change', () => { wantFrame(); refreshCommand(); });
  $('scrub').addEventListener('input', () => goToFrame(parseInt($('scrub').value, 10)));
  $('frame-number').addEventListener('change', () => goToFrame(parseInt($('frame-number').value, 10)));
  $('play').addEventListener('click', () => {
    state.playing = !state.playing;
    $('play').textContent = state.playing ? 'Stop' : 'Play';
    const step = () => {
      if (!state.playing) return;
      const first = comp().startFrame || 0;
      goToFrame(state.frame + 1 > first + frameCount() - 1 ? first : state.frame + 1);
      const wait = () => (state.busy ? setTimeout(wait, 10) : step());
      setTimeout(wait, 10);
    };
    step();
  });
  $('source-file').addEventListener('change', async () => {
    const file = $('source-file').files[0];
    if (!file) return;
    try {
      state.scene = await api('POST', '/api/source?name=' + encodeURIComponent(file.name), file);
      refreshPanel();
      wantFrame();
    } catch (e) { showError(e); }
  });
  $('scene-file').addEventListener('change', async () => {
    const file = $('scene-file').files[0];
    if (!file) return;
    try {
      state.scene = await api('PUT', '/api/scene', await file.text());
      state.frame = comp().startFrame || 0;
      refreshPanel();
      wantFrame();
    } catch (e) { showError(e); }
  });
  $('save-scene').addEventListener('click', async () => {
    try {
      const text = await api('GET', '/api/scene?save=1', null, true);
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([text], {type: 'application/json'}));
      a.download = 'stratova-scene.json';
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    } catch (e) { showError(e); }
  });
  $('copy-command').addEventListener('click', async () => {
    refreshCommand();
    try { await navigator.clipboard.writeText($('command').value); } catch (e) { $('command').select(); }
  });
}

async function start() {
  try {
    const described = await api('GET', '/api/controls');
    state.controls = described.controls;
    $('null-expressions').textContent = 'Create Null sets these expressions:\n' +
        described.nullExpressions.map((e) => e.control + ': ' + e.expression).join('\n');
    state.scene = await api('GET', '/api/scene');
    state.frame = comp().startFrame || 0;
    setUpPanel();
    setUpCamera();
    refreshPanel();
    refreshCommand();
    wantFrame();
  } catch (e) { showError(e); }
}

start();
