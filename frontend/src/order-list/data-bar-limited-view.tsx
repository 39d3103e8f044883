// The bar code of a package's GTIN-14 in a decision row; nothing at all
// when the code is invalid or cannot be drawn. Making a symbol takes a few
// milliseconds, so symbols are made one per task after the rows are on
// screen (a tab of rows paints at once and stays responsive) and kept per
// GTIN (coming back to a tab, or a decision on the row, makes none again).
// Until its symbol is made, a row keeps the symbol's place: a symbol that
// pushed the row's buttons down would move them under the pointer.
import { useEffect, useState } from 'react';
import { makeDataBarLimitedSvg } from './data-bar-limited';
import { validateGtin14 } from './gtin';

// The symbol as an image address, or null when it cannot be made.
type SymbolAddress = string | null;

const made = new Map<string, SymbolAddress>();
const pending = new Map<string, Promise<SymbolAddress>>();
let queue: Promise<unknown> = Promise.resolve();
// Enough for every package of a busy week; the oldest go first beyond it.
const KEPT_SYMBOLS = 3000;

// Every symbol drawn with these options fits this box (DataBar Limited is of
// fixed length; the text under it differs by a pixel or so).
export const SYMBOL_OPTIONS = { includeText: true, padding: 8 } as const;
export const SYMBOL_SIZE = { width: 215, height: 65 } as const;
const SYMBOL_BOX = 'block h-[65px] w-[215px] max-w-full';

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function symbolOf(gtin: string): Promise<SymbolAddress> {
  let symbol = pending.get(gtin);
  if (!symbol) {
    symbol = queue
      .then(nextTask)
      .then(() => makeDataBarLimitedSvg(gtin, SYMBOL_OPTIONS))
      // An image of the generated SVG: no markup of ours is parsed into the page.
      .then((result) => (result.ok ? `data:image/svg+xml;charset=utf-8,${encodeURIComponent(result.svg)}` : null))
      .catch(() => null)
      .then((address) => {
        pending.delete(gtin);
        made.set(gtin, address);
        if (made.size > KEPT_SYMBOLS) made.delete(made.keys().next().value as string);
        return address;
      });
    queue = symbol;
    pending.set(gtin, symbol);
  }
  return symbol;
}

export function DataBarLimitedView({ gtin }: { gtin: string }) {
  const check = validateGtin14(gtin);
  const code = check.valid ? check.normalized : null;
  const [shown, setShown] = useState<{ code: string; address: SymbolAddress } | null>(() =>
    code !== null && made.has(code) ? { code, address: made.get(code) ?? null } : null,
  );

  useEffect(() => {
    if (code === null || made.has(code)) return;
    let current = true;
    void symbolOf(code).then((address) => {
      if (current) setShown({ code, address });
    });
    return () => {
      current = false;
    };
  }, [code]);

  if (code === null) return null;
  const making = !made.has(code);
  const address = shown?.code === code ? shown.address : (made.get(code) ?? null);
  if (!making && !address) return null;
  return (
    <div className="inline-block border border-slate-200 bg-white p-1">
      {address ? (
        <img className={`${SYMBOL_BOX} object-contain object-left`} alt="GS1データバー限定型 SVG" src={address} />
      ) : (
        <div className={SYMBOL_BOX} />
      )}
    </div>
  );
}
