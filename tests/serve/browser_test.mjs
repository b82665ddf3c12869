// The preview page in Debian's Chromium, headless, driven by puppeteer-core. The page renders its frames
// itself (the render core's WebAssembly, in a worker): they must equal `stratova render --scene` of the scene
// it saves, byte for byte, on scenes with keys, holes, a bevel, translucency and a camera, threaded when the
// server isolates the page and on one thread from an exported folder on a plain server. Its fields show the
// values a frame was rendered with; bad values are refused; dragging a name ends however the pointer goes;
// the designer's basics work; other callers are refused. It reports the speed while dragging and from the
// release to the full frame, and takes screenshots at 1280 x 800 and 1920 x 1080 when asked.
// Usage: node browser_test.mjs STRATOVA SOURCES_FOLDER [SCREENSHOT_FOLDER]
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {pngPixels} from './png_pixels.mjs';

const [program, sources, screenshots] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'stratova-browser-'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
for (const name of ['logo.png', 'letters.png', 'soft_disc.png']) fs.copyFileSync(path.join(sources, name), path.join(downloads, name));
const chromium = fs.existsSync('/usr/lib/chromium/chromium') ? '/usr/lib/chromium/chromium' : '/usr/bin/chromium';

function startPreview(args) {
  const child = spawn(program, ['preview', ...args], {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (found) resolve({child, url: found[0], port: Number(found[1]), token: found[2]});
    });
    child.on('exit', (code) => reject(new Error('stratova preview ended with ' + code + ': ' + out)));
  });
}

// A request from outside the browser, with any Host and Origin.
function status(port, urlPath, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({host: '127.0.0.1', port, path: urlPath, headers}, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end();
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const preview = await startPreview([path.join(sources, 'logo.png')]);
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-breakpad', '--disable-dev-shm-usage',
    '--log-level=3', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
});
let staticSite = null;
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1400, height: 900});
  const pageErrors = [], refused = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.on('response', (r) => { if (r.status() >= 400) refused.push(r.status() + ' ' + r.url()); });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});

  const shown = () => page.evaluate(() => window.stratovaPreview.framesShown);
  const settled = async (after) => {
    await page.waitForFunction((n) => {
      const s = window.stratovaPreview;
      return s.framesShown > n && !s.busy && !s.wanted && !s.dragging;
    }, {timeout: 120000}, after);
  };
  const errorText = () => page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  const setField = async (selector, value) => {
    const n = await shown();
    await page.$eval(selector, (el, v) => {
      el.value = v;
      el.dispatchEvent(new Event('input'));
      el.dispatchEvent(new Event('change'));
    }, String(value));
    await settled(n);
  };
  const field = (name) => 'input[data-control="' + name + '"]';
  const rendered = (name) => page.evaluate((n) => window.stratovaPreview.values.controls[n], name);
  const frameOnScreen = () => page.evaluate(() => {
    const s = window.stratovaPreview.shown;
    let text = '';
    for (const b of s.rgba) text += String.fromCharCode(b);
    return {width: s.width, height: s.height, downsample: s.downsample, frame: s.frame, base64: btoa(text)};
  });
  // Saves the scene with the page's button and renders it with the command: the same bytes as on screen.
  const equalsRender = async (what) => {
    const onScreen = await frameOnScreen();
    const saved = path.join(downloads, 'stratova-scene.json');
    fs.rmSync(saved, {force: true});
    await page.click('#save');
    for (let i = 0; i < 200 && !fs.existsSync(saved); ++i) await sleep(25);
    assert.ok(fs.existsSync(saved), 'the scene file is downloaded');
    const out = path.join(work, 'frame.png');
    const render = spawnSync(program, ['render', '--quiet', '--scene', saved, '--frames', String(onScreen.frame),
      '--downsample', String(onScreen.downsample), '-o', out], {encoding: 'utf8'});
    assert.equal(render.status, 0, render.stderr);
    const file = pngPixels(fs.readFileSync(out));
    assert.deepEqual([file.width, file.height], [onScreen.width, onScreen.height], what);
    assert.ok(Buffer.from(file.rgba).equals(Buffer.from(onScreen.base64, 'base64')),
        what + ': the page\'s frame equals stratova render --scene of the saved scene, byte for byte');
    return {onScreen, saved};
  };
  const openScene = async (scene, images) => {
    const file = path.join(work, 'scene-' + Math.random().toString(36).slice(2) + '.json');
    fs.writeFileSync(file, JSON.stringify(scene));
    const n = await shown();
    await (await page.$('#open-files')).uploadFile(file, ...images.map((i) => path.join(downloads, i)));
    await settled(n);
  };
  const goTo = async (frame) => setField('#frame-number', frame);
  // Keys go to the page's shortcuts, not to a field.
  const focusNothing = () => page.evaluate(() => document.activeElement && document.activeElement.blur());

  await page.goto(preview.url);
  await settled(0);
  assert.equal(await errorText(), '', 'no error after loading');
  const threads = await page.evaluate(() => window.stratovaPreview.threads);
  assert.ok(threads > 1, 'the isolated page renders on several threads');
  assert.equal(await page.$$eval('#controls .control', (rows) => rows.length) > 20, true, 'the controls are shown');
  assert.deepEqual(await page.$eval('#frame', (c) => [c.width, c.height]), [960, 540]);
  await equalsRender('the command\'s source at its defaults');

  // --- Frames equal the command's, on scenes of every kind -------------------------------------------------
  const looks = [
    {what: 'keys of every interpolation over a logo with holes', frame: 13, images: ['logo.png'], scene: {
      composition: {width: 640, height: 360, frameRate: 24, durationFrames: 30}, source: 'logo.png',
      controls: {
        'Rotation Y': [{frame: 0, value: -30, out: {speed: 90, influence: 60}}, {frame: 20, value: 50, in: 'ease'}],
        'Position X': [{frame: 0, value: -80, out: 'hold'}, {frame: 10, value: 40, out: 'ease'},
          {frame: 25, value: 0, in: {speed: 0, influence: 80}}],
        'Depth': [{frame: 5, value: 60}, {frame: 25, value: 300}], 'Slice Count': 64, 'Side Brightness': 55}}},
    {what: 'a bevel', frame: 4, images: ['letters.png'], scene: {
      composition: {width: 480, height: 320, durationFrames: 10}, source: 'letters.png',
      controls: {'Bevel Width': 30, 'Bevel Depth': 40, 'Bevel Bottom': true, 'Rotation X': 25, 'Rotation Y': -20,
        'Depth': 120, 'Slice Count': 96}}},
    {what: 'translucency', frame: 2, images: ['soft_disc.png'], scene: {
      composition: {width: 400, height: 300, durationFrames: 5}, source: 'soft_disc.png',
      controls: {'Opacity': 55, 'Rotation Y': 40, 'Twist': 30, 'Back Scale': 60, 'Slice Count': 48}}},
    {what: 'an eased camera move', frame: 9, images: ['logo.png'], scene: {
      composition: {width: 640, height: 480, durationFrames: 20}, source: 'logo.png',
      camera: {position: [{frame: 0, value: [100, 150, -700], out: 'ease'}, {frame: 15, value: [520, 300, -500], in: 'ease'}],
        pointOfInterest: [320, 240, 50], zoom: [{frame: 0, value: 700}, {frame: 19, value: 900}]},
      controls: {'Tilt Amount': 20, 'Depth': 150, 'Scale Z': 150}}},
  ];
  for (const look of looks) {
    await openScene(look.scene, look.images);
    await goTo(look.frame);
    assert.equal(await errorText(), '', look.what);
    await equalsRender(look.what);
    // Between keys every field shows the value the frame was rendered with.
    for (const name of ['Rotation Y', 'Position X', 'Depth']) {
      const exact = await page.$eval(field(name), (e) => Number(e.dataset.exact));
      assert.equal(exact, await rendered(name), name + ' shows what the frame was rendered with (' + look.what + ')');
    }
  }
  // The first look again, at full resolution: still the same bytes.
  await openScene(looks[0].scene, looks[0].images);
  await page.select('#scale', '1');
  await goTo(17);
  await equalsRender('full resolution between eased keys');
  await page.select('#scale', '2');

  // --- Trust --------------------------------------------------------------------------------------------------
  // An out-of-range value is refused and the field shows the rendered value again; the error stays.
  await setField(field('Depth'), 120);
  await page.$eval(field('Depth'), (el) => {
    el.value = '6000';
    el.dispatchEvent(new Event('input'));
    el.dispatchEvent(new Event('change'));
  });
  assert.match(await errorText(), /Depth: 6000 is out of range \(0 to 5000\)/);
  assert.equal(await page.$eval(field('Depth'), (e) => e.value), '120', 'the field is restored');
  assert.equal(await rendered('Depth'), 120);
  await sleep(200);
  assert.match(await errorText(), /out of range/, 'no frame clears the error meanwhile');

  // Dragging a name: no text selected; moving over it afterwards without a button changes nothing; the drag
  // ends on a cancelled pointer and on the window's losing focus.
  const nameBox = async (name) => (await page.$('.name[data-path=\'' + JSON.stringify(['controls', name]) + '\']')).boundingBox();
  const box = await nameBox('Rotation Z');
  const before = await rendered('Rotation Z');
  let n = await shown();
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 80, box.y + box.height / 2, {steps: 6});
  await page.mouse.up();
  await settled(n);
  const dragged = await rendered('Rotation Z');
  assert.notEqual(dragged, before, 'dragging the name changes the value');
  assert.equal(await page.evaluate(() => String(window.getSelection())), '', 'no text is selected');
  const framesBefore = await shown();
  await page.mouse.move(box.x + 10, box.y + box.height / 2);
  await page.mouse.move(box.x + 140, box.y + box.height / 2, {steps: 8});
  await sleep(300);
  assert.equal(await shown(), framesBefore, 'moving without a button renders nothing');
  assert.equal(await rendered('Rotation Z'), dragged, 'moving without a button changes nothing');
  for (const ending of ['pointercancel', 'blur']) {
    assert.deepEqual(await nameBox('Rotation Z'), box, 'nothing moved the name');
    n = await shown();
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 50, box.y + box.height / 2, {steps: 3});
    await page.evaluate((how, path) => {
      const label = document.querySelector('.name[data-path=\'' + path + '\']');
      if (how === 'blur') window.dispatchEvent(new Event('blur'));
      else label.dispatchEvent(new PointerEvent('pointercancel', {pointerId: 1, bubbles: true}));
    }, ending, JSON.stringify(['controls', 'Rotation Z']));
    assert.equal(await page.evaluate(() => window.stratovaPreview.dragging), false, 'the drag ends on ' + ending);
    const settledValue = await (async () => { await settled(n); return rendered('Rotation Z'); })();
    await page.mouse.move(box.x + 200, box.y + box.height / 2, {steps: 4});
    await sleep(200);
    assert.equal(await rendered('Rotation Z'), settledValue, 'after ' + ending + ' the pointer drags nothing');
    await page.mouse.up();
  }

  // --- What a designer expects ----------------------------------------------------------------------------------
  // Undo and redo from the keyboard.
  await setField(field('Depth'), 150);
  await setField(field('Depth'), 175);
  await focusNothing();
  n = await shown();
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await settled(n);
  assert.equal(await rendered('Depth'), 150, 'Ctrl+Z undoes');
  n = await shown();
  await page.keyboard.down('Control');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Z');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
  await settled(n);
  assert.equal(await rendered('Depth'), 175, 'Ctrl+Shift+Z redoes');
  // Arrows step through frames; keys are marked on the timeline and J / K go to them.
  await goTo(3);
  await focusNothing();
  n = await shown();
  await page.keyboard.press('ArrowRight');
  await settled(n);
  assert.equal(await page.evaluate(() => window.stratovaPreview.frame), 4);
  assert.ok(await page.$$eval('#key-markers span', (m) => m.length) >= 5, 'key markers on the timeline');
  n = await shown();
  await page.keyboard.press('k');
  await settled(n);
  assert.equal(await page.evaluate(() => window.stratovaPreview.frame), 5, 'K goes to the next key');
  n = await shown();
  await page.keyboard.press('j');
  await settled(n);
  assert.equal(await page.evaluate(() => window.stratovaPreview.frame), 0, 'J goes to the previous key');
  // A key's outgoing speed and influence, set in the key editor, reach the saved scene and the frame.
  await page.click('.name[data-path=\'' + JSON.stringify(['controls', 'Rotation Y']) + '\']');
  assert.equal(await page.$eval('#key-editor', (e) => e.hidden), false, 'the key editor shows the key here');
  await page.select('#key-out', 'custom');
  await setField('#key-out-speed', 150);
  await setField('#key-out-influence', 40);
  const keys = await page.evaluate(() => window.stratovaPreview.scene.controls['Rotation Y']);
  assert.deepEqual(keys[0].out, {speed: 150, influence: 40});
  await goTo(7);
  await equalsRender('a key side edited in the page');
  // Space plays and stops.
  await focusNothing();
  await page.keyboard.press('Space');
  await sleep(600);
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => window.stratovaPreview.playing), false);
  assert.notEqual(await page.evaluate(() => window.stratovaPreview.frame), 7, 'playing moved on');
  // The camera's fields, and its reset.
  await openScene(looks[3].scene, looks[3].images);
  assert.equal(await page.$eval('input[data-camera="position:0"]', (e) => Number(e.dataset.exact)), 100);
  await setField('input[data-camera="zoom"]', 800);
  assert.equal(await page.evaluate(() => window.stratovaPreview.values.camera.zoom), 800);
  n = await shown();
  await page.click('#camera-reset');
  await settled(n);
  assert.deepEqual(await page.evaluate(() => window.stratovaPreview.values.camera.position), [320, 240, -640 * 25 / 18]);
  // A background colour behind the frame.
  await page.select('#background', 'color');
  assert.equal(await page.$eval('#frame-back', (c) => getComputedStyle(c).backgroundColor), 'rgb(48, 48, 48)');
  // Tooltips name each default.
  const tips = await page.$$eval('#controls .name', (names) => names.map((n) => n.title));
  assert.ok(tips.every((t) => !/undefined/.test(t)), 'no tooltip says undefined');
  assert.equal(tips.filter((t) => /Default: /.test(t)).length, tips.length - 1, 'tooltips name every default but the button\'s');
  // Memory running out is told in words, and the page goes on.
  const huge = path.join(work, 'huge.json');
  fs.writeFileSync(huge, JSON.stringify({composition: {width: 30000, height: 30000, durationFrames: 1}}));
  await page.select('#scale', '1');
  await (await page.$('#open-files')).uploadFile(huge);
  await page.waitForFunction(() => /memory/.test(document.getElementById('error').textContent), {timeout: 60000});
  await page.select('#scale', '2');
  await focusNothing();
  n = await shown();
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await settled(n);
  assert.equal(await errorText(), '', 'after the refusal the page renders again');

  // --- Speed ---------------------------------------------------------------------------------------------------
  // Dragging a value of the default look and of a 256-slice turned look at 960 x 540: frames a second while
  // dragging, and the time from the release to the full frame on screen.
  const speed = async (what, scene) => {
    await openScene(scene, ['logo.png']);
    await page.select('#scale', '2');
    const b = await nameBox('Position X');
    await page.mouse.move(b.x + 20, b.y + b.height / 2);
    await page.mouse.down();
    const startFrames = await shown(), t0 = Date.now();
    for (let i = 0; i < 80; ++i) {
      await page.mouse.move(b.x + 20 + (i % 40) * 2, b.y + b.height / 2);
      await sleep(25);
    }
    const fps = (await shown() - startFrames) * 1000 / (Date.now() - t0);
    const released = await page.evaluate(() => performance.now());
    await page.mouse.up();
    await page.waitForFunction(() => {
      const s = window.stratovaPreview;
      return !s.dragging && !s.busy && !s.wanted && s.shown.downsample === 2;
    }, {timeout: 60000});
    // 0 when the full frame of the last value was on screen already (a drag held still renders it).
    const toFull = Math.max(0, await page.evaluate((t) => window.stratovaPreview.shownAt - t, released));
    const fullMs = await page.evaluate(() => window.stratovaPreview.fullFrameMs);
    console.log(what + ': ' + fps.toFixed(1) + ' frames a second while dragging, ' + Math.round(toFull) +
        ' ms from the release to the full frame (960 x 540 renders in ' + Math.round(fullMs) + ' ms here)');
  };
  await speed('default look', {composition: {width: 1920, height: 1080, durationFrames: 10}, source: 'logo.png'});
  await speed('256-slice turned look', {composition: {width: 1920, height: 1080, durationFrames: 10}, source: 'logo.png',
    controls: {'Slice Mode': 'Keep Count (vary density)', 'Slice Count': 256, 'Rotation Y': 35, 'Rotation X': -15}});

  // --- Screens and the fit of the view --------------------------------------------------------------------------
  for (const [width, height, comp] of [[1280, 800, [1920, 1080]], [1920, 1080, [1920, 1080]], [1280, 800, [1080, 1920]]]) {
    await page.setViewport({width, height});
    await openScene({composition: {width: comp[0], height: comp[1], durationFrames: 10}, source: 'logo.png',
      controls: {'Rotation Y': [{frame: 0, value: 10, out: 'ease'}, {frame: 9, value: 50, in: 'ease'}],
        'Rotation X': -12, 'Depth': 260, 'Slice Count': 96, 'Bevel Width': 12, 'Bevel Depth': 30}}, ['logo.png']);
    await goTo(4);
    const fit = await page.evaluate(() => {
      const r = document.getElementById('frame').getBoundingClientRect();
      const header = document.querySelector('header');
      return {overflow: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
        inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight && r.width > 100,
        headerOneLine: header.scrollHeight <= 40};
    });
    assert.deepEqual(fit, {overflow: false, inside: true, headerOneLine: true}, 'the view fits ' + width + ' x ' + height +
        ' for a ' + comp.join(' x ') + ' composition');
    if (screenshots && comp[0] > comp[1]) {
      await page.select('#background', 'checker');
      await page.screenshot({path: path.join(screenshots, 'preview-' + width + 'x' + height + '.png')});
    }
  }
  await page.setViewport({width: 1400, height: 900});

  // --- The autosave: a page opened again offers the work it kept ------------------------------------------
  await setField(field('Depth'), 333);
  await page.waitForFunction(() => /"Depth":333/.test(localStorage.getItem('stratova.scene') || ''), {timeout: 60000});
  await page.goto(preview.url);
  await settled(0);
  assert.equal(await page.$eval('#restore', (e) => e.hidden), false, 'the page offers the autosaved work');
  n = await shown();
  await page.click('#restore-yes');
  await settled(n);
  assert.equal(await rendered('Depth'), 333, 'the autosaved scene comes back with its source');

  // --- Rendering through stratova: a numbered sequence, with progress -----------------------------------------
  const sequence = path.join(work, 'sequence');
  await page.click('#render');
  await page.$eval('#render-output', (e, v) => { e.value = v; }, path.join(sequence, 'shot_####.png'));
  await page.$eval('#render-frames', (e) => { e.value = '2-4'; });
  await page.click('#render-start');
  await page.waitForFunction(() => /Written|Failed/.test(document.getElementById('render-status').textContent), {timeout: 120000});
  assert.match(await page.$eval('#render-status', (e) => e.textContent), /^Written: /);
  assert.equal(await page.$eval('#render-progress', (e) => e.value + '/' + e.max), '3/3');
  assert.deepEqual(fs.readdirSync(sequence).sort(), ['shot_0002.png', 'shot_0003.png', 'shot_0004.png']);
  await page.evaluate(() => document.getElementById('render-dialog').close());

  // --- Who is refused ---------------------------------------------------------------------------------------
  const own = '127.0.0.1:' + preview.port;
  const ok = {'X-Stratova-Token': preview.token, Host: own};
  assert.equal(await status(preview.port, '/api/scene', ok), 200);
  assert.equal(await status(preview.port, '/api/scene', {Host: own}), 403, 'no token');
  assert.equal(await status(preview.port, '/', {Host: own}), 403, 'the page without a token');
  assert.equal(await status(preview.port, '/api/scene', {...ok, 'X-Stratova-Token': '0'.repeat(32)}), 403);
  assert.equal(await status(preview.port, '/api/scene', {...ok, Host: 'attacker.example:' + preview.port}), 403);
  assert.equal(await status(preview.port, '/api/scene', {...ok, Origin: 'http://attacker.example'}), 403);
  assert.equal(await status(preview.port, '/api/file?path=/etc/passwd', ok), 400, 'only the files given');
  assert.deepEqual(pageErrors, [], 'no script errors in the page');
  assert.deepEqual(refused, [], 'the page asks for nothing it is refused (its icon included)');

  // --- Exported, on a plain static server: one thread, the same frame ------------------------------------------
  const exported = path.join(work, 'exported');
  const exportRun = spawnSync(program, ['preview', '--export', exported], {encoding: 'utf8'});
  assert.equal(exportRun.status, 0, exportRun.stderr);
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.json': 'application/json',
    '.css': 'text/css', '.svg': 'image/svg+xml'};
  staticSite = http.createServer((req, res) => {
    const file = path.join(exported, decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1)) || 'index.html');
    if (!file.startsWith(exported) || !fs.existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'}).end(fs.readFileSync(file));
  });
  await new Promise((r) => staticSite.listen(0, '127.0.0.1', r));
  const plain = await browser.newPage();
  await plain.setViewport({width: 1400, height: 900});
  const plainErrors = [];
  plain.on('pageerror', (e) => plainErrors.push(e.message));
  await plain.goto('http://127.0.0.1:' + staticSite.address().port + '/index.html');
  await plain.waitForFunction(() => window.stratovaPreview.framesShown > 0, {timeout: 60000});
  assert.equal(await plain.evaluate(() => window.stratovaPreview.threads), 1, 'without isolation, one thread');
  const sameLook = async (p) => {
    const file = path.join(work, 'bevel.json');
    fs.writeFileSync(file, JSON.stringify(looks[1].scene));
    await p.bringToFront();  // a page behind another has no animation frames, by which puppeteer waits
    const before = await p.evaluate(() => window.stratovaPreview.framesShown);
    await (await p.$('#open-files')).uploadFile(file, path.join(downloads, 'letters.png'));
    await p.waitForFunction((k) => window.stratovaPreview.framesShown > k && !window.stratovaPreview.busy ||
        !document.getElementById('error').hidden, {timeout: 60000}, before);
    assert.equal(await p.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), '');
    return p.evaluate(() => {
      let text = '';
      for (const b of window.stratovaPreview.shown.rgba) text += String.fromCharCode(b);
      return btoa(text);
    });
  };
  assert.equal(await sameLook(plain), await sameLook(page), 'one thread gives the threaded frame\'s bytes');
  assert.deepEqual(plainErrors, []);
  await plain.close();
  console.log('browser test passed');
} finally {
  await browser.close();
  if (staticSite) staticSite.close();
  preview.child.kill('SIGTERM');
  await new Promise((r) => preview.child.once('exit', r));
  fs.rmSync(work, {recursive: true, force: true});
}
