#!/usr/bin/env node
'use strict';
// Records the scheduler's answers for the fake shell: in a temporary data and
// crawls folder it puts four crawl schedules through build/bin/vekra-engine
// schedule put (one due in 59 minutes, one in 62, one every 2 weeks on
// Wednesday at 06:00, one daily that is due now), holds two crawl slots with
// stand-in running crawls (a sleeping process named in each crawl's job.json),
// lets the scheduled run pass over the due one until it notes that it waits
// for a slot, and writes the `schedule get` answer to
// ui/test/fixtures/schedules.json. The clock is the machine's in
// America/Chicago; the tests run the page's clock from the answer's `now`.
// The due schedule starts at 127.0.0.1, so no request leaves the machine even
// if a slot were free; its host is named shop.example.org in the fixture.
//
//   node ui/test/record-schedules.js [--engine PATH]
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');

const ROOT = path.resolve(__dirname, '../..');
const OUT = path.join(__dirname, 'fixtures/schedules.json');
const TZ = 'America/Chicago';
process.env.TZ = TZ;

function options(argv) {
  const o = { engine: path.join(ROOT, 'build/bin/vekra-engine') };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--engine' && i + 1 < argv.length) o.engine = path.resolve(argv[++i]);
    else if (argv[i] === '--help' || argv[i] === '-h') { process.stdout.write('usage: node ui/test/record-schedules.js [--engine PATH]\n'); process.exit(0); }
    else throw new Error('unknown option ' + argv[i]);
  }
  return o;
}
function wall(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return { time: two(d.getHours()) + ':' + two(d.getMinutes()), day: (d.getDay() + 6) % 7 };
}

function main() {
  const o = options(process.argv.slice(2));
  if (!fs.existsSync(o.engine)) throw new Error(o.engine + ' is not built: cmake --build build --target vekra-engine');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-schedules-'));
  const data = path.join(dir, 'data'), runs = path.join(dir, 'runs');
  fs.mkdirSync(data); fs.mkdirSync(runs);
  const env = { ...process.env, TZ, VEKRA_DATA: data, VEKRA_RUNS: runs, VEKRA_NO_LAUNCHD: '1', VEKRA_SCHED_POLL: '0.5', VEKRA_NOTIFY_LOG: path.join(dir, 'notices.log') };
  const sleepers = [];
  function engine(words, input) {
    const r = spawnSync(o.engine, words, { env, input: input || '', encoding: 'utf8', timeout: 60000 });
    if (r.status !== 0) throw new Error(words.join(' ') + ': ' + String(r.stderr || r.stdout).trim().split('\n').pop());
    return JSON.parse(String(r.stdout).trim().split('\n').pop());
  }
  try {
    const now = Date.now();
    const soon = wall(Math.floor((now + 59 * 60000) / 60000) * 60000);
    const later = wall(Math.floor((now + 62 * 60000) / 60000) * 60000);
    const puts = [
      { id: 's59', url: 'https://example.com/', every: 'weekly', day: soon.day, time: soon.time },
      { id: 's61', url: 'https://blog.example.net/', every: 'weekly', day: later.day, time: later.time },
      { id: 'w2', url: 'https://example.com/blog/', every: 'weeks', n: 2, day: 2, time: '06:00', label: 'Blog' },
      { id: 'wait', url: 'http://127.0.0.1:9/', every: 'daily', time: wall(now - 30 * 60000).time },
    ];
    for (const p of puts) engine(['schedule', 'put'], JSON.stringify(p));
    // The daily one is due: its next run is half an hour ago.
    const file = path.join(data, 'schedules.json');
    const list = JSON.parse(fs.readFileSync(file, 'utf8'));
    for (const sc of list) if (sc.id === 'wait') sc.next = Math.floor(now / 1000) - 1800;
    fs.writeFileSync(file, JSON.stringify(list));
    // Two crawls run elsewhere and hold both slots.
    for (const host of ['bg.example', 'cli.example']) {
      const p = spawn('sleep', ['120'], { stdio: 'ignore' });
      sleepers.push(p);
      const run = path.join(runs, host + '-20261027-1200');
      fs.mkdirSync(run);
      fs.writeFileSync(path.join(run, 'job.json'), JSON.stringify({ pid: p.pid, host, kind: 'crawl', by: 'cli' }));
    }
    const slots = engine(['slots', 'get', '2']);
    if (slots.free_slots !== 0) throw new Error('the stand-in crawls do not hold the slots: ' + JSON.stringify(slots));
    // One scheduled run, stopped once it noted the wait (it would wait for hours).
    const run = spawn(o.engine, ['scheduled'], { env, stdio: 'ignore' });
    const until = Date.now() + 60000;
    let got = null;
    while (Date.now() < until) {
      spawnSync('sleep', ['0.5']);
      const a = engine(['schedule', 'get']);
      const w = a.schedules.find((s) => s.id === 'wait');
      if (w && w.waiting && w.waiting.why) { got = a; break; }
    }
    run.kill('SIGTERM');
    if (!got) throw new Error('the scheduled run noted no wait within a minute: see ' + path.join(data, 'scheduler.log'));
    // The due schedule's start names a site of the fixtures, not the loopback it was recorded with.
    const text = JSON.stringify(got, null, 1).replace(/http:\/\/127\.0\.0\.1:9\//g, 'https://shop.example.org/').replace(/"127\.0\.0\.1(:9)?"/g, '"shop.example.org"');
    const out = JSON.parse(text);
    out.about = 'Recorded from the engine\'s scheduler by ui/test/record-schedules.js in ' + TZ + ': schedule put of four crawl schedules, then one pass of the scheduled run with both crawl slots held by running crawls; the page\'s clock runs from `now`.';
    fs.writeFileSync(OUT, JSON.stringify(out, null, 1) + '\n');
    process.stdout.write('wrote ' + path.relative(ROOT, OUT) + '\n');
  } finally {
    for (const p of sleepers) p.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();
