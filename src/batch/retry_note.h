// The notes that tell the user of a request sent again, and where the batch was then. No Qt here.
#pragma once

#include "batch/batch.h"
#include "batch/stop.h"
#include "drive/drive.h"

namespace vantorel::batch {

// "第 3 个链接在读取分享内容时连接中断，2 秒后重试（第 3 次尝试，最多 5 次）" and the like: the
// tries are counted as the stop counts them, the first one included.
note retry_note(const stop_point& where, const drive::retry_notice& notice);

// `service` that also writes a retry note to `notes` before every pause, for the link and step
// `where` holds at that time. `where` must outlive the connection made with it.
drive::endpoint with_retry_notes(drive::endpoint service, const stop_point& where, note_sink notes);

}  // namespace vantorel::batch
