// A value written as parts joined by " / " ("不足 589 / 適正 132 / 過剰 18",
// "ＰＴＰ / 包装単位 10錠 / 包装総量 100錠"): a narrow box breaks the line
// between two parts, never inside one, so no figure is parted from its label.
import { Fragment } from 'react';

export function ValueParts({ text }: { text: string }) {
  const parts = text.split(' / ');
  return (
    <>
      {parts.map((part, index) => {
        const last = index === parts.length - 1;
        return (
          <Fragment key={index}>
            <span className="whitespace-nowrap">{last ? part : `${part} /`}</span>
            {last ? null : ' '}
          </Fragment>
        );
      })}
    </>
  );
}
