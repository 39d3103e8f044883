// For the benchmark, which runs this page in a Chromium that no test driver
// is attached to: "?bench=…&now=…" gives the page the window's bridge (the
// benchmark's server passes commands on to the command server) and a clock
// that stands still at `now`, the morning of the weekly run. Imported first,
// so that everything the page does sees both.
const params = new URLSearchParams(location.search);

if (params.has('bench')) {
  window.webkit = {
    messageHandlers: {
      tavrel: {
        async postMessage(message: unknown) {
          const { command, args } = message as { command?: unknown; args?: unknown };
          if (typeof command !== 'string') return { ok: false, value: 'no host services in the benchmark' };
          const answer = await fetch(`/__command/${encodeURIComponent(command)}`, {
            method: 'POST',
            body: JSON.stringify(args ?? null),
          });
          return answer.json();
        },
      },
    },
  };
}

const now = params.get('now');
if (now !== null) {
  const fixed = new Date(now).getTime();
  const RealDate = Date;
  class FixedDate extends RealDate {
    constructor(...args: unknown[]) {
      if (args.length === 0) super(fixed);
      else super(...(args as [number]));
    }
    static now() {
      return fixed;
    }
  }
  globalThis.Date = FixedDate as DateConstructor;
}

export {};
