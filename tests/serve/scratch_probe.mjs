import {spawn} from 'node:child_process';
import puppeteer from 'puppeteer-core';
const program = process.argv[2], source = process.argv[3];
const child = spawn(program, ['preview', source], {stdio: ['ignore', 'pipe', 'inherit']});
const url = await new Promise((resolve) => { let out=''; child.stdout.on('data', (c) => { out += c; const m = out.match(/http:\S+/); if (m) resolve(m[0]); }); });
const browser = await puppeteer.launch({executablePath: '/usr/lib/chromium/chromium', headless: true, userDataDir: '/tmp/pv/profile',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1']});
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 800});
  page.on('console', (m) => console.log('console:', m.text()));
  page.on('pageerror', (e) => console.log('pageerror:', e.message));
  page.on('response', (r) => { if (r.status() >= 400) console.log('HTTP', r.status(), r.url()); });
  await page.goto(url);
  await page.waitForFunction(() => window.stratovaPreview.framesShown > 0 || !document.getElementById('error').hidden, {timeout: 60000});
  console.log(await page.evaluate(() => [document.getElementById('error').textContent, document.getElementById('status').textContent, crossOriginIsolated]));
  await page.screenshot({path: '/tmp/pv/shot.png'});
} finally { await browser.close(); child.kill(); }
