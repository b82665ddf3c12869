// The page's render worker: it loads the renderer's WebAssembly (threaded when the page is isolated from
// other sites, so that SharedArrayBuffer exists; one thread otherwise) and renders what the page asks, one
// request at a time, answering each with the frame's bytes and the values it was rendered with.
'use strict';

let core = null;
let sceneText = null;  // the scene the renderer holds

function call(name, types, args) {
  const error = core.ccall(name, 'string', types, args);
  return error || null;
}

async function start(message) {
  const threaded = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
  const name = threaded ? 'stratova_web_threads' : 'stratova_web';
  const file = (f) => message.base + f + message.query;
  try {
    importScripts(file(name + '.js'));
  } catch (e) {
    return {error: 'this stratova has no renderer for the page: it was built without emscripten (scripts/build.sh builds it in)'};
  }
  core = await StratovaWeb({locateFile: file, mainScriptUrlOrBlob: file(name + '.js')});
  const threads = threaded ? Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 8)) : 1;
  return {error: call('stratova_web_start', ['number', 'string'], [threads, message.controls]), threads};
}

function setImage(message) {
  const bytes = new Uint8Array(message.bytes);
  if (bytes.length === 0) return {error: call('stratova_web_set_image', ['number', 'number', 'number', 'string'],
    [message.role, 0, 0, message.name])};
  const at = core._malloc(bytes.length);
  if (!at) return {error: message.name + ': not enough memory in the browser to read it'};
  try {
    core.writeArrayToMemory(bytes, at);
    return {error: call('stratova_web_set_image', ['number', 'number', 'number', 'string'],
      [message.role, at, bytes.length, message.name])};
  } finally {
    core._free(at);
  }
}

function render(message) {
  const started = performance.now();
  if (message.scene !== sceneText) {
    const error = call('stratova_web_set_scene', ['string'], [message.scene]);
    if (error) return {error, refused: 'scene'};
    sceneText = message.scene;
  }
  const error = call('stratova_web_render', ['number', 'number', 'number'], [message.frame, message.downsample, 0]);
  if (error) return {error};
  // Reading the values first brings the views of the module's memory up to date after it grew.
  const values = core.UTF8ToString(core.ccall('stratova_web_frame_values', 'number', [], []));
  const width = core.ccall('stratova_web_frame_width', 'number', [], []);
  const height = core.ccall('stratova_web_frame_height', 'number', [], []);
  const at = core.ccall('stratova_web_frame_bytes', 'number', [], []);
  const rgba = core.HEAPU8.slice(at, at + width * height * 4).buffer;
  return {width, height, rgba, values: JSON.parse(values), ms: performance.now() - started};
}

onmessage = async (event) => {
  const message = event.data;
  let answer;
  try {
    if (message.type === 'start') answer = await start(message);
    else if (message.type === 'image') answer = setImage(message);
    else if (message.type === 'render') answer = render(message);
  } catch (e) {
    answer = {error: 'the renderer failed: ' + (e && e.message ? e.message : String(e))};
  }
  answer.type = message.type;
  answer.id = message.id;
  postMessage(answer, answer.rgba ? [answer.rgba] : []);
};
