// Our own C declaration of the PicLan network driver's functions, as the
// client calls them. The driver is an outside library bound by name at run
// time (connections/PlanLibrary.h); the driver double in connections/tests
// exports the same names. Numbers are 16-bit unless noted; strings are
// 8-bit text in buffers the caller owns.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLAN_SERVER_RECORD_SIZE = 38,   // plan_get_server / plan_open
    PLAN_READ_SIZE = 2048,          // the most one plan_read is asked for
    PLAN_ERROR_TEXT_SIZE = 200,     // plan_error_message_win's buffer
    PLAN_CONFIG_NAME_SIZE = 10,     // plan_config's name
    PLAN_PORT_RECORD_NAME_SIZE = 10 // plan_open's port record
};

// What plan_open reports back: the port and a 10-character name.
typedef struct plan_port_record {
    int16_t port;
    char name[PLAN_PORT_RECORD_NAME_SIZE];
} plan_port_record;

// Client memory: a client number or a negative code (-20: tag in use).
int16_t plan_init_mem(int16_t plcb_count, int16_t buffer_count, int16_t tag, int16_t reserved1,
                      int16_t reserved2);
void plan_term_mem(int16_t client, int16_t reserved);
int16_t plan_get_client_info(int16_t client, int16_t* plcb_count, int16_t* ignored,
                             int16_t* first_plcb);
int16_t plan_alloc_plcb(int16_t client, int16_t buffers_in, int16_t buffers_out);
void plan_dealloc_plcb(int16_t plcb);

// Waiting calls: 0 means "not done yet, call again".
int16_t plan_find_servers(int16_t plcb, const char* name, int16_t* count);
int16_t plan_get_server(int16_t plcb, int16_t index, unsigned char* record38);
int16_t plan_open(int16_t plcb, int16_t connection_type, const unsigned char* record38,
                  int16_t host_port, int16_t local_port, plan_port_record* out);
int16_t plan_close(int16_t plcb);

// Counts of bytes placed or taken (0: none), or a negative code.
int16_t plan_read(int16_t plcb, char* buffer, int16_t size);
int16_t plan_write(int16_t plcb, const char* text, int16_t length);
void plan_break(int16_t plcb);
void plan_xoff(int16_t plcb, int16_t hold);

// Writes the code's text, NUL-terminated, into a buffer of
// PLAN_ERROR_TEXT_SIZE bytes.
int16_t plan_error_message_win(int16_t code, char* buffer);
int16_t plan_config(int16_t* driver_type, int16_t* ignored1, int16_t* ignored2, int16_t* ignored3,
                    int16_t* ignored4, char* name10, int16_t* packet_retry, int16_t* auto_xoff,
                    int16_t* ping_retry, unsigned char* node6, unsigned char* network4,
                    unsigned char* socket2);
// Four bytes, most significant first.
int32_t plan_version(void);
// Finds one element of a dynamic array: returns its length; offset from 0
// of its first character; the three numbers become the counts of marks
// missing before the element.
int32_t plan_extract(const char* text, int32_t length, int32_t* attribute, int32_t* value,
                     int32_t* subvalue, int32_t* offset);
// The character that ends a command and a reply.
int16_t plan_delim(void);

// Bound with the rest, never called by the client.
int16_t plan_read_avail(int16_t plcb);
int16_t plan_write_avail(int16_t plcb);
int16_t plan_status(int16_t plcb);
int16_t plan_error_code(int16_t plcb);

#ifdef __cplusplus
}
#endif
