// The preview page in Debian's Chromium, headless, driven by puppeteer-core: it loads, a changed control
// changes the frame, the camera orbits, two keys are set and scrubbed between, the saved scene renders
// with `stratova render --scene` to the very bytes the page showed, and other callers are refused.
// Usage: node browser_test.mjs STRATOVA SOURCE_PNG [SCREENSHOT_PNG]
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [program, source, screenshot] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'stratova-browser-'));
const chromium = fs.existsSync('/usr/lib/chromium/chromium') ? '/usr/lib/chromium/chromium' : '/usr/bin/chromium';

function startPreview() {
  const child = spawn(program, ['preview', source], {stdio: ['ignore', 'pipe', 'inherit']});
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

const preview = await startPreview();
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-breakpad', '--disable-dev-shm-usage',
    '--log-level=3', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
});
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1400, height: 900});
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(preview.url);
  const shown = () => page.evaluate(() => window.stratovaPreview.framesShown);
  const settled = async (after) => {
    await page.waitForFunction((n) => window.stratovaPreview.framesShown > n && !window.stratovaPreview.busy,
        {timeout: 60000}, after);
  };
  const frameBytes = () => page.evaluate(async () => {
    const bytes = new Uint8Array(await window.stratovaPreview.frameBlob.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  });
  const setField = async (selector, value) => {
    const n = await shown();
    await page.$eval(selector, (el, v) => {
      el.value = v;
      el.dispatchEvent(new Event('change'));
    }, String(value));
    await settled(n);
  };
  await settled(0);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true, 'no error after loading');
  assert.equal(await page.$$eval('#controls .control', (rows) => rows.length) > 20, true, 'the controls are shown');

  // A changed control changes the frame; the time to the screen is measured at 960 x 540.
  const first = await frameBytes();
  await setField('input[data-control="Rotation Y"]', 35);
  const turned = await frameBytes();
  assert.notEqual(turned, first, 'Rotation Y changes the frame');
  const size = await page.$eval('#frame', (img) => [img.naturalWidth, img.naturalHeight]);
  assert.deepEqual(size, [960, 540]);
  const times = [];
  for (const depth of [120, 160, 200, 240, 280]) {
    await setField('input[data-control="Depth"]', depth);
    times.push(await page.evaluate(() => window.stratovaPreview.lastFrameMs));
  }
  times.sort((a, b) => a - b);
  console.log('change to frame on screen at 960 x 540: median ' + Math.round(times[2]) + ' ms (' +
              times.map(Math.round).join(', ') + ')');

  // The camera: turned on, then orbited by dragging the frame.
  let n = await shown();
  await page.click('#camera-on');
  await settled(n);
  const before = await page.evaluate(() => JSON.stringify(window.stratovaPreview.scene.camera.position));
  const withCamera = await frameBytes();
  const box = await (await page.$('#frame-box')).boundingBox();
  n = await shown();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 + 20, {steps: 4});
  await page.mouse.up();
  await settled(n);
  const after = await page.evaluate(() => JSON.stringify(window.stratovaPreview.scene.camera.position));
  assert.notEqual(after, before, 'dragging moves the camera');
  assert.notEqual(await frameBytes(), withCamera, 'the orbited camera changes the frame');

  // Two keys of Rotation Y and of the camera (frames 0 and 20, eased), then frame 10 between them.
  await page.select('#interpolation', 'ease');
  for (const stopwatch of ['.control:has(input[data-control="Rotation Y"]) .stopwatch', '#camera-key']) {
    n = await shown();
    await page.click(stopwatch);
    await settled(n);
  }
  await setField('#frame-number', 20);
  await setField('input[data-control="Rotation Y"]', 90);
  n = await shown();
  await page.mouse.move(box.x + 100, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(box.x + 40, box.y + 100, {steps: 3});
  await page.mouse.up();
  await settled(n);
  const at20 = await frameBytes();
  const keys = await page.evaluate(() => window.stratovaPreview.scene.controls['Rotation Y']);
  assert.deepEqual(keys.map((k) => [k.frame, k.value, k.in, k.out]), [[0, 35, undefined, 'ease'], [20, 90, 'ease', 'ease']]);
  const cameraKeys = await page.evaluate(() => window.stratovaPreview.scene.camera.position);
  assert.deepEqual(cameraKeys.map((k) => k.frame), [0, 20], 'orbiting at frame 20 keys the camera there');
  assert.notDeepEqual(cameraKeys[0].value, cameraKeys[1].value);
  await setField('#frame-number', 0);
  const at0 = await frameBytes();
  n = await shown();
  await page.$eval('#scrub', (el) => {
    el.value = 10;
    el.dispatchEvent(new Event('input'));
  });
  await settled(n);
  const at10 = await frameBytes();
  assert.notEqual(at10, at0, 'frame 10 differs from frame 0');
  assert.notEqual(at10, at20, 'frame 10 differs from frame 20');

  // Save the scene through the page's button; render it with the command; the same bytes.
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.click('#save-scene');
  const saved = path.join(downloads, 'stratova-scene.json');
  for (let i = 0; i < 200 && !fs.existsSync(saved); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(saved), 'the scene file is downloaded');
  const out = path.join(work, 'frame.png');
  const render = spawnSync(program, ['render', '--quiet', '--scene', saved, '--frames', '10', '--downsample', '2',
    '-o', out], {encoding: 'utf8'});
  assert.equal(render.status, 0, render.stderr);
  assert.equal(fs.readFileSync(out).toString('base64'), at10,
      'stratova render --scene of the saved scene gives the page\'s frame, byte for byte');
  assert.match(await page.$eval('#command', (e) => e.value), /stratova render --scene \S+ --frames 10 --downsample 2/);

  // A bad value is told in words, and the page goes on.
  await page.$eval('input[data-control="Depth"]', (el) => {
    el.value = '-5';
    el.dispatchEvent(new Event('change'));
  });
  assert.match(await page.$eval('#error', (e) => e.textContent), /Depth: -5 is out of range/);
  await setField('input[data-control="Depth"]', 150);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true, 'the error clears once a frame comes');

  // A composition too large for the memory limit is refused in words, and the page keeps the size it had.
  const width = await page.$eval('#comp-width', (e) => e.value);
  await page.evaluate(() => {
    const c = window.stratovaPreview.scene.composition;
    c.width = 30000;
    c.height = 30000;
    changed();
  });
  await page.waitForFunction(() => !document.getElementById('error').hidden && !window.stratovaPreview.busy);
  assert.match(await page.$eval('#error', (e) => e.textContent),
      /^the render needs \d+ MiB of images .*, more than the memory limit of \d+ MiB \(--max-memory MIB raises it\)$/);
  assert.equal(await page.$eval('#comp-width', (e) => e.value), width);
  await setField('input[data-control="Depth"]', 150);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true, 'the page goes on');

  // Who is refused.
  const own = '127.0.0.1:' + preview.port;
  const ok = {'X-Stratova-Token': preview.token, Host: own};
  assert.equal(await status(preview.port, '/api/scene', ok), 200);
  assert.equal(await status(preview.port, '/api/scene', {Host: own}), 403, 'no token');
  assert.equal(await status(preview.port, '/', {Host: own}), 403, 'the page without a token');
  assert.equal(await status(preview.port, '/api/scene', {...ok, 'X-Stratova-Token': '0'.repeat(32)}), 403);
  assert.equal(await status(preview.port, '/api/scene', {...ok, Host: 'attacker.example:' + preview.port}), 403);
  assert.equal(await status(preview.port, '/api/scene', {...ok, Origin: 'http://attacker.example'}), 403);
  // The browser itself: a page of another site (another port is another origin), even one that knew the
  // token, can neither change the scene nor read it.
  const site = http.createServer((req, res) => res.end('<!doctype html><title>another site</title>'));
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  const other = await browser.newPage();
  await other.goto('http://127.0.0.1:' + site.address().port + '/');
  const tries = await other.evaluate(async (port, token) => {
    const attempt = (url, init) => fetch(url, init).then((r) => r.status, () => 'blocked');
    const base = 'http://127.0.0.1:' + port;
    return [await attempt(base + '/api/scene', {method: 'PUT', body: '{}', headers: {'X-Stratova-Token': token}}),
      await attempt(base + '/api/scene?token=' + token), await attempt(base + '/api/scene')];
  }, preview.port, preview.token);
  assert.deepEqual(tries, ['blocked', 'blocked', 'blocked'], 'another site is refused');
  await other.close();
  site.close();
  const sceneNow = await page.evaluate(() => fetch('/api/scene', {headers: {'X-Stratova-Token':
      new URLSearchParams(location.search).get('token')}}).then((r) => r.json()));
  assert.equal(sceneNow.controls.Depth, 150, 'the scene is as the page left it');

  if (screenshot) {
    await setField('#frame-number', 12);
    await page.setViewport({width: 1280, height: 760});
    await page.waitForFunction(() => !window.stratovaPreview.busy);
    await page.screenshot({path: screenshot});
  }

  // Open the saved scene again: the page takes its values back.
  n = await shown();
  await (await page.$('#scene-file')).uploadFile(saved);
  await settled(n);
  assert.equal(await page.evaluate(() => window.stratovaPreview.scene.controls.Depth), 280);
  assert.equal(await page.$eval('#frame-number', (e) => e.value), '0');

  // Another source from the page; a file that is no image is told in words.
  const beforeUpload = await frameBytes();
  n = await shown();
  await (await page.$('#source-file')).uploadFile(path.join(path.dirname(source), 'letters.png'));
  await settled(n);
  assert.notEqual(await frameBytes(), beforeUpload, 'the uploaded source is rendered');
  assert.match(await page.evaluate(() => window.stratovaPreview.scene.source.file), /upload-1\.png$/);
  await (await page.$('#source-file')).uploadFile(new URL(import.meta.url).pathname);
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  assert.match(await page.$eval('#error', (e) => e.textContent), /not a PNG or OpenEXR image/);

  assert.deepEqual(pageErrors, [], 'no script errors in the page');
  console.log('browser test passed');
} finally {
  await browser.close();
  preview.child.kill('SIGTERM');
  await new Promise((r) => preview.child.once('exit', r));
  fs.rmSync(work, {recursive: true, force: true});
}
