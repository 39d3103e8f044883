// The bar code of a package's GTIN-14 in a decision row; nothing at all
// when the code is invalid or cannot be drawn.
import { useEffect, useState } from 'react';
import { makeDataBarLimitedSvg } from './dataBarLimited';
import { validateGtin14 } from './gtin';

export function DataBarLimitedView({ gtin }: { gtin: string }) {
  const [symbol, setSymbol] = useState<{ gtin: string; svg: string } | null>(null);

  useEffect(() => {
    const check = validateGtin14(gtin);
    if (!check.valid) return;
    let current = true;
    void makeDataBarLimitedSvg(check.normalized, { includeText: true, padding: 8 }).then((result) => {
      if (current) setSymbol(result.ok ? { gtin, svg: result.svg } : null);
    });
    return () => {
      current = false;
    };
  }, [gtin]);

  if (!symbol || symbol.gtin !== gtin) return null;
  // An image of the generated SVG: no markup of ours is parsed into the page.
  return (
    <div className="inline-block rounded border border-slate-200 bg-white p-1">
      <img
        className="block h-auto max-w-full"
        alt="GS1データバー限定型 SVG"
        src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(symbol.svg)}`}
      />
    </div>
  );
}
