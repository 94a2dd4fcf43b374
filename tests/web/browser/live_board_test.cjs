// The live board page in a real browser: Debian's Chromium, found on PATH,
// driven by playwright-core, against `trundor-sim serve` on free ports of
// this machine's loopback. It looks at what a person sees: the panel's
// pixels against the simulator's own PNG, the motor lights, the status
// line, the terminal, the simulated time, and a downloaded trace.
//
//   node live_board_test.cjs --sim TRUNDOR_SIM --images TARGET_DIR --out DIR
//
// Screenshots of the page go to DIR. Exit status 0 when every step passed.
'use strict';

const { chromium } = require('playwright-core');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const STEP_TIMEOUT_MS = 20000;

function option(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`missing ${name}`);
  return process.argv[i + 1];
}

function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch { /* not here */ }
    }
  }
  throw new Error('no chromium on PATH (scripts/install-deps installs Debian\'s)');
}

// `trundor-sim serve IMAGE --port 0`: resolves with the page's address once it is printed.
function serve(sim, image) {
  const child = spawn(sim, ['serve', image, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stderr.on('data', (d) => { err += d; });
  const address = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = /at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`trundor-sim serve ${image} ended (${code}): ${out}${err}`)));
  });
  return { child, address, output: () => out + err };
}

function stop(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    server.child.on('exit', (code) => resolve(code));
    server.child.kill('SIGTERM');
  });
}

const started = Date.now();
let steps = 0, failures = 0;
async function step(name, body) {
  const t0 = Date.now();
  steps++;
  try {
    await body();
    console.log(`ok    ${name} (${Date.now() - t0} ms)`);
  } catch (e) {
    failures++;
    console.log(`FAIL  ${name} (${Date.now() - t0} ms)\n      ${String(e.stack || e).split('\n').join('\n      ')}`);
  }
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The page's panel against an image it fetches: the number of pixels that
// differ, and how many of the panel's pixels are the status line's yellow.
async function comparePanelWith(page, url) {
  return page.evaluate(async (url) => {
    const blob = await (await fetch(url)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const png = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const panel = document.getElementById('panel').getContext('2d').getImageData(0, 0, 240, 320).data;
    let differ = 0, yellow = 0;
    for (let i = 0; i < panel.length; i += 4) {
      if (panel[i] !== png[i] || panel[i + 1] !== png[i + 1] || panel[i + 2] !== png[i + 2]) differ++;
      if (panel[i] === 255 && panel[i + 1] === 255 && panel[i + 2] === 0) yellow++;
    }
    return { width: bitmap.width, height: bitmap.height, differ, yellow };
  }, url);
}

const yellowOnPanel = (page) => page.evaluate(() => {
  const p = document.getElementById('panel').getContext('2d').getImageData(0, 0, 240, 320).data;
  let n = 0;
  for (let i = 0; i < p.length; i += 4) if (p[i] === 255 && p[i + 1] === 255 && p[i + 2] === 0) n++;
  return n;
});
// Paused while the status line was being drawn (its strip cleared, the
// text not yet there), a few 1 ms steps finish it.
async function finishStatusLine(page) {
  for (let i = 0; i < 20 && (await yellowOnPanel(page)) < 100; i++) {
    const t = await simTime(page);
    await page.click('#step-1');
    await page.waitForFunction((t) => Number(document.getElementById('sim-time').dataset.tNs) > t, t);
  }
}

const simTime = (page) => page.locator('#sim-time').getAttribute('data-t-ns').then(Number);
const runState = (page) => page.locator('#run-state').textContent();

async function waitForState(page, state) {
  await page.waitForFunction((s) => document.getElementById('run-state').textContent === s, state);
}

// A value change dump read the way a waveform viewer reads it: declarations,
// then time stamps in order, each change of a declared signal.
function parseVcd(text) {
  const vars = new Map();
  const last = new Map();
  const [header, body] = text.split('$enddefinitions $end');
  check(body !== undefined, 'no $enddefinitions');
  for (const m of header.matchAll(/\$var (wire|real) (\d+) (\S+) (\S+) \$end/g)) vars.set(m[3], m[4]);
  let time = -1, stamps = 0;
  for (const token of body.split(/\s+/).filter((t) => t && t !== '$dumpvars' && t !== '$end')) {
    if (token[0] === '#') {
      const t = Number(token.slice(1));
      check(t >= time, `time goes back: #${t} after #${time}`);
      time = t;
      stamps++;
    } else if (token[0] === 'r') {
      last.set('pending-real', Number(token.slice(1)));
    } else if (last.has('pending-real')) {
      check(vars.has(token), `change of an undeclared signal ${token}`);
      last.set(vars.get(token), last.get('pending-real'));
      last.delete('pending-real');
    } else {
      check('01xz'.includes(token[0]) && vars.has(token.slice(1)), `not a change: ${token}`);
      last.set(vars.get(token.slice(1)), token[0]);
    }
  }
  return { names: [...vars.values()], last, end: time, stamps };
}

async function main() {
  const sim = option('--sim'), images = option('--images'), out = option('--out');
  fs.mkdirSync(out, { recursive: true });
  const board = serve(sim, path.join(images, 'trundor.elf'));
  const console_ = serve(sim, path.join(images, 'console-demo.elf'));
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'trundor-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await chromium.launchPersistentContext(userData, {
    executablePath: chromiumOnPath(), headless: true, args, acceptDownloads: true,
    viewport: { width: 1360, height: 1180 },
  });
  browser.setDefaultTimeout(STEP_TIMEOUT_MS);
  const boardAddress = await board.address, consoleAddress = await console_.address;
  let page;

  try {
    await step('the page loads and the board runs with its status line on the panel', async () => {
      page = await browser.newPage();
      await page.goto(boardAddress);
      await page.locator('#connection', { hasText: 'live' }).waitFor();
      await waitForState(page, 'running');
      await page.waitForFunction(() => /^\d+ \d+$/.test(document.getElementById('status-line').textContent));
      check((await page.locator('#status-line').textContent()) === '0 0', 'status line is not "0 0"');
    });

    await step('paused, the panel on the page is the simulator\'s own PNG, pixel for pixel', async () => {
      await page.click('#pause');
      await waitForState(page, 'paused');
      await finishStatusLine(page);
      const c = await comparePanelWith(page, '/download/panel.png');
      check(c.width === 240 && c.height === 320, `PNG is ${c.width} x ${c.height}`);
      check(c.differ === 0, `${c.differ} pixels differ from the simulator's PNG`);
      check(c.yellow >= 100, `only ${c.yellow} yellow pixels: no status text on the panel`);
    });

    await step('AN1 to 900: the left motor turns to back and the status line follows', async () => {
      await page.click('#run');
      await waitForState(page, 'running');
      const left = page.locator('#left_motor');
      check((await left.getAttribute('data-state')) === 'forward', 'left motor is not forward at AN1 0');
      await page.fill('#an1-code', '900');
      await page.press('#an1-code', 'Enter');
      await page.waitForFunction(() => document.getElementById('left_motor').dataset.state === 'back');
      check(await left.locator('[data-pin="back"]').evaluate((e) => e.classList.contains('on')), 'back light is off');
      check(!(await left.locator('[data-pin="forward"]').evaluate((e) => e.classList.contains('on'))), 'forward light is on');
      check((await left.locator('.word').textContent()) === 'back', 'the word is not "back"');
      await page.waitForFunction(() => document.getElementById('status-line').textContent === '900 0');
      check((await page.locator('#an1-volts').textContent()) === '2.903 V', 'AN1 does not show 2.903 V');
    });

    await step('the AN1 knob by keyboard: Page Up adds 64', async () => {
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press('1');
      check(await page.evaluate(() => document.activeElement.id === 'an1'), 'key 1 does not reach the AN1 knob');
      await page.keyboard.press('PageUp');
      await page.waitForFunction(() => document.getElementById('status-line').textContent === '964 0');
      check((await page.inputValue('#an1')) === '964', 'the slider is not at 964');
    });

    await step('paused, simulated time stands still; a 50 ms step moves it by 50 ms', async () => {
      await page.click('#pause');
      await waitForState(page, 'paused');
      const t0 = await simTime(page);
      await page.waitForTimeout(600);
      const t1 = await simTime(page);
      check(t1 === t0, `time moved from ${t0} to ${t1} ns while paused`);
      await page.click('#step-50');
      await page.waitForFunction((t) => Number(document.getElementById('sim-time').dataset.tNs) > t, t0);
      const t2 = await simTime(page);
      check(t2 - t0 >= 50e6 && t2 - t0 < 50.1e6, `a 50 ms step moved time by ${(t2 - t0) / 1e6} ms`);
      check((await runState(page)) === 'paused', 'not paused after the step');
    });

    await step('the VCD download parses, and shows the left motor back at its end', async () => {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-vcd')]);
      const file = path.join(out, download.suggestedFilename());
      await download.saveAs(file);
      check(download.suggestedFilename() === 'trundor.vcd', `saved as ${download.suggestedFilename()}`);
      const vcd = parseVcd(fs.readFileSync(file, 'utf8'));
      check(vcd.names.includes('left_motor_back') && vcd.names.includes('right_motor_back'), 'no motor signals');
      check(vcd.stamps > 100, `only ${vcd.stamps} time stamps`);
      // One wire per motor state, high while the motor is in it.
      for (const motor of ['left_motor', 'right_motor']) {
        const high = ['off', 'hold', 'forward', 'back', 'both'].filter((s) => vcd.last.get(`${motor}_${s}`) === '1');
        check(high.length === 1 && high[0] === 'back', `${motor} ends in ${high.join(', ') || 'no state'}, not back`);
      }
    });

    await step('a second page watches the same board; closing it leaves the first one going', async () => {
      const second = await browser.newPage();
      await second.goto(boardAddress);
      await second.waitForFunction(() => document.getElementById('status-line').textContent === '964 0');
      await second.click('#run');
      await waitForState(page, 'running');
      await second.close();
      // Until the strip holds two seconds, for the screenshot.
      const until = Math.max((await simTime(page)) + 100e6, 2.2e9);
      await page.waitForFunction((t) => Number(document.getElementById('sim-time').dataset.tNs) > t, until);
      check((await runState(page)) === 'running', 'the board stopped when the second page closed');
    });

    await step('a screenshot of the page with a whole status line', async () => {
      await page.click('#pause');
      await waitForState(page, 'paused');
      await finishStatusLine(page);
      await page.screenshot({ path: path.join(out, 'live-board.png') });
      // Running again, for the next step to close the page on.
      await page.click('#run');
      await waitForState(page, 'running');
    });

    await step('a closed page leaves the board paused, not running away', async () => {
      await page.close();
      page = await browser.newPage();
      await page.goto(boardAddress);
      await page.locator('#connection', { hasText: 'live' }).waitFor();
      await waitForState(page, 'paused');
      const t0 = await simTime(page);
      await page.waitForTimeout(400);
      check((await simTime(page)) === t0, 'time moved with no page watching');
    });

    await step('the console image echoes a line typed into the terminal', async () => {
      const term = await browser.newPage();
      await term.goto(consoleAddress);
      await term.waitForFunction(() => document.getElementById('terminal').textContent.startsWith('> '));
      await term.fill('#type-line', 'hello');
      await term.press('#type-line', 'Enter');
      await term.waitForFunction(() => document.getElementById('terminal').textContent === '> hello\nhello\nhello\n> ');
      await term.screenshot({ path: path.join(out, 'live-console.png') });
      await term.close();
    });
  } finally {
    await browser.close();
    fs.rmSync(userData, { recursive: true, force: true });
    // Stopped by SIGTERM, a clean run ends with status 0.
    for (const s of [board, console_]) {
      await step('trundor-sim serve stops cleanly', async () => {
        const code = await stop(s);
        check(code === 0, `it ended with status ${code}:\n${s.output()}`);
      });
    }
  }
  console.log(`browser test: ${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`${steps - failures} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log(`FAIL  ${e.stack || e}`);
  process.exit(1);
});
