// GTIN-14 checks for the packages' sales codes (GS1 mod-10 check digit).

export interface GtinValidation {
  valid: boolean;
  normalized: string;
  message: string;
}

export function gtinCheckDigit(first13: string): number {
  if (!/^\d{13}$/.test(first13)) throw new Error('チェックデジット計算には先頭13桁が必要です。');
  let sum = 0;
  for (let i = 12, weight = 3; i >= 0; i--, weight = 4 - weight) sum += Number(first13[i]) * weight;
  return (10 - (sum % 10)) % 10;
}

// Spaces, hyphens and any other non-digit are dropped before the check.
export function validateGtin14(text: string): GtinValidation {
  const normalized = (text ?? '').replace(/\D/g, '');
  if (normalized === '') return { valid: false, normalized, message: 'GTIN 14桁を入力してください。' };
  if (normalized.length !== 14) return { valid: false, normalized, message: 'GTINは数字14桁で入力してください。' };
  const expected = gtinCheckDigit(normalized.slice(0, 13));
  if (Number(normalized[13]) !== expected) {
    return { valid: false, normalized, message: `チェックデジットが一致しません。末尾は ${expected} が期待値です。` };
  }
  return { valid: true, normalized, message: '' };
}
