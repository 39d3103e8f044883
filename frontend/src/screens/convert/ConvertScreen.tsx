import type { ConvertScreenProps } from '../../shell/screen-props';
import { EmptyScreen } from '../../shell/EmptyScreen';

export function ConvertScreen(_props: ConvertScreenProps) {
  return <EmptyScreen title="採用薬リスト" />;
}
