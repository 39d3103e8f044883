import type { WeeklyCockpitScreenProps } from '../../shell/screen-props';
import { EmptyScreen } from '../../shell/EmptyScreen';

export function WeeklyCockpitScreen(_props: WeeklyCockpitScreenProps) {
  return <EmptyScreen title="週次在庫" />;
}
